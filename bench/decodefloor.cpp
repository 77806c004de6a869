// The decode floor of the picture benchmarks: every photograph of a list
// decoded once with libjpeg-turbo at a given DCT scale, as the program
// decodes them (straight to blue-green-red-alpha, the accurate integer DCT),
// on a number of threads in this one process; the pixels are dropped.
// Nothing else is done, so no build that decodes the same photographs at
// the same scales on as many threads can take less time.
// Usage: bench_decodefloor THREADS LIST [M/8]
//   LIST holds one photograph a line, as "M/8<tab>path" or as "path" (then
//   decoded at the scale given as the third argument, by default 8/8).
// Prints "<pictures> decoded in <ms> ms"; fails on any picture it cannot decode.
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

struct Job {
    int num = 8;
    std::string path;
};

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void errorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

bool readFile(const std::string& path, std::vector<unsigned char>& data)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    data.clear();
    unsigned char block[1 << 16];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        data.insert(data.end(), block, block + n);
    std::fclose(f);
    return true;
}

// Plain C body: the error jump leaves no destructor behind.
bool decode(const std::vector<unsigned char>& data, int num, std::vector<unsigned char>& rows)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    cinfo.scale_num = static_cast<unsigned>(num);
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    constexpr int Strip = 16;
    const size_t stride = size_t(cinfo.output_width) * 4;
    if (rows.size() < stride * Strip)
        rows.resize(stride * Strip);
    JSAMPROW lines[Strip];
    for (int i = 0; i < Strip; ++i)
        lines[i] = rows.data() + stride * size_t(i);
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, lines, Strip);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_decodefloor THREADS LIST [M/8]\n");
        return 2;
    }
    const int threads = std::max(1, std::atoi(argv[1]));
    const int defaultNum = argc > 3 ? std::atoi(argv[3]) : 8;
    std::vector<Job> jobs;
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);) {
        if (line.empty())
            continue;
        Job job;
        job.num = defaultNum;
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            job.num = std::atoi(line.substr(0, tab).c_str());
            job.path = line.substr(tab + 1);
        } else {
            job.path = line;
        }
        if (job.num < 1 || job.num > 16) {
            std::fprintf(stderr, "bad scale in \"%s\"\n", line.c_str());
            return 2;
        }
        jobs.push_back(std::move(job));
    }
    const auto start = std::chrono::steady_clock::now();
    std::atomic<size_t> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            std::vector<unsigned char> data, rows;
            for (size_t i; (i = next++) < jobs.size();) {
                if (!readFile(jobs[i].path, data) || !decode(data, jobs[i].num, rows)) {
                    std::fprintf(stderr, "cannot decode \"%s\"\n", jobs[i].path.c_str());
                    ++failed;
                }
            }
        });
    for (std::thread& t : pool)
        t.join();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu decoded in %.0f ms on %d threads\n", jobs.size(), ms, threads);
    return failed ? 1 : 0;
}
