#include "CurlGlobal.h"

#include "TestChild.h"
#include "TestEnv.h"

#include <QFile>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

bool curlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl.so");
}

size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<QByteArray*>(out)->append(data, qsizetype(size * count));
    return size * count;
}

} // namespace

// The test program, like the program, does not name libcurl among the
// libraries it loads at start; the library comes in with the first call.
TEST(CurlGlobal, LibcurlIsNotLoadedAtStartButOnFirstUse)
{
    void* self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(dlsym(self, "curl_version_info"), nullptr) << "libcurl was linked into the program";
    dlclose(self);

    CurlGlobalInit();
    ASSERT_TRUE(CurlAvailable());
    EXPECT_TRUE(curlMapped());
}

// Every kind of option value (number, pointer, callback, 64-bit offset) and
// of returned information reaches libcurl as libcurl reads it: a real
// transfer of a file from its third byte on.
TEST(CurlGlobal, OptionsAndInformationOfEveryKindReachLibcurl)
{
    const QString file = TestEnv::makeTempDir() + QStringLiteral("/data.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0123456789");
    f.close();

    CurlGlobalInit();
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    QByteArray got;
    const QByteArray url = "file://" + QFile::encodeName(file);
    curl_slist* quote = curl_slist_append(nullptr, "unused");
    ASSERT_NE(quote, nullptr);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_URL, url.constData()), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(3)), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_QUOTE, quote), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_QUOTE, static_cast<curl_slist*>(nullptr)), CURLE_OK);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    EXPECT_EQ(got, QByteArray("3456789"));

    curl_off_t size = -1;
    EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
    EXPECT_EQ(size, 7);
    char* effective = nullptr;
    EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective), CURLE_OK);
    ASSERT_NE(effective, nullptr);
    EXPECT_EQ(QByteArray(effective), url);

    // A number out of range is refused by libcurl itself, with its own text.
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_SSLVERSION, 999L), CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_STREQ(curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT), "A libcurl function was given a bad argument");

    curl_easy_reset(curl);
    got.clear();
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_URL, url.constData()), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got), CURLE_OK);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    EXPECT_EQ(got, QByteArray("0123456789")) << "the reset dropped the offset";
    curl_slist_free_all(quote);
    curl_easy_cleanup(curl);
}

// Run by the next test in a copy of the test program that finds no usable
// libcurl: every call says it failed and no handle is made.
TEST(CurlGlobal, DISABLED_CallsWithoutTheLibrary)
{
    if (qEnvironmentVariable("VORN_CURL_UNLOADABLE") != QLatin1String("1"))
        GTEST_SKIP() << "run by the test of a missing libcurl";
    CurlGlobalInit();
    ASSERT_FALSE(CurlAvailable());
    EXPECT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_easy_init(), nullptr);
    int dummy = 0;
    CURL* handle = &dummy;
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_URL, "file:///"), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_easy_perform(handle), CURLE_FAILED_INIT);
    long code = 7;
    EXPECT_EQ(curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code), CURLE_FAILED_INIT);
    EXPECT_EQ(code, 7);
    EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "libcurl (libcurl.so.4) could not be loaded");
    // Cleaning up what was never made is harmless.
    curl_easy_reset(handle);
    curl_easy_cleanup(handle);
    curl_easy_cleanup(nullptr);
    EXPECT_EQ(curl_slist_append(nullptr, "text"), nullptr);
    curl_slist_free_all(nullptr);

    EXPECT_EQ(curl_multi_init(), nullptr);
    CURLM* multi = &dummy;
    int running = 0;
    long timeout = 0;
    EXPECT_EQ(curl_multi_add_handle(multi, handle), CURLM_INTERNAL_ERROR);
    EXPECT_EQ(curl_multi_remove_handle(multi, handle), CURLM_INTERNAL_ERROR);
    EXPECT_EQ(curl_multi_perform(multi, &running), CURLM_INTERNAL_ERROR);
    EXPECT_EQ(curl_multi_poll(multi, nullptr, 0, 0, &running), CURLM_INTERNAL_ERROR);
    EXPECT_EQ(curl_multi_timeout(multi, &timeout), CURLM_INTERNAL_ERROR);
    EXPECT_EQ(curl_multi_info_read(multi, &running), nullptr);
    EXPECT_EQ(curl_multi_cleanup(multi), CURLM_INTERNAL_ERROR);

    EXPECT_EQ(curl_mime_init(handle), nullptr);
    curl_mime* mime = reinterpret_cast<curl_mime*>(&dummy);
    curl_mimepart* part = reinterpret_cast<curl_mimepart*>(&dummy);
    EXPECT_EQ(curl_mime_addpart(mime), nullptr);
    EXPECT_EQ(curl_mime_data(part, "x", 1), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_mime_type(part, "text/plain"), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_mime_encoder(part, "base64"), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_mime_filename(part, "a.txt"), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_mime_filedata(part, "/nonexistent"), CURLE_FAILED_INIT);
    curl_mime_free(mime);
}

// A machine without a usable libcurl (here a file of that name that is no
// library, found first) runs the program all the same; the calls fail.
TEST(CurlGlobal, WithoutLibcurlEveryCallFailsAndMakesNoHandle)
{
    const QString dir = TestEnv::makeTempDir();
    QFile fake(dir + QStringLiteral("/libcurl.so.4"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("not a library\n");
    fake.close();

    const QString paths = qEnvironmentVariable("LD_LIBRARY_PATH");
    const TestChild::Result child = TestChild::run({.test = QStringLiteral("CurlGlobal.DISABLED_CallsWithoutTheLibrary"),
                                                    .environment = {{"LD_LIBRARY_PATH", paths.isEmpty() ? dir : dir + QLatin1Char(':') + paths},
                                                                    {"VORN_CURL_UNLOADABLE", "1"}},
                                                    .channels = QProcess::MergedChannels,
                                                    .timeoutMs = 120000});
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << child.report();
    EXPECT_EQ(child.exitCode, 0) << child.report();
    EXPECT_TRUE(child.passedOne()) << child.report();
}
