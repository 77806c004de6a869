#include "CurlGlobal.h"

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
