#include "fetch/transfer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <thread>
#include <vector>


#include "app/digest_check.h"
#include "app/md5.h"
#include "fetch/fetch_fixture.h"
#include "fetch/proxy_choice.h"
#include "support/proxy_server.h"
#include "fetch/partial_file.h"
#include "fetch/resumable_download.h"

using namespace fetchtest;
using namespace std::chrono_literals;
using testsupport::Delivery;

namespace {

// Shrinks the limits so the bounded-time cases end quickly; restores them afterwards.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_policy.stallMs = 300;
        m_policy.connectTimeoutMs = 2000;
    }

    std::u16string url(const std::string& path) const { return wideUrl(m_server, path); }
    // The value of the last request's header name, "<absent>" when it was not sent.
    std::string lastHeader(const std::string& name) const {
        testsupport::Request last = m_server.requests().back();
        return last.hasHeader(name) ? last.header(name) : "<absent>";
    }

    HttpServer m_server;
    TempFolder m_folder;
    fetch::TransferPolicy m_policy;  // every request of these tests takes it
};

std::string gzip(const std::string& plain) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(plain.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<std::string> names(const std::vector<testsupport::FormPart>& parts) {
    std::vector<std::string> out;
    for (const testsupport::FormPart& p : parts)
        out.push_back(p.filename.empty() ? p.name : p.name + ";" + p.filename);
    return out;
}


}  // namespace

TEST_F(TransferTest, GetSendsTheFixedHeadersAndOffersGzipOnlyWhenAsked) {
    m_server.serve("/doc", Reply{"<a/>"});
    fetch::TransferRequest request;
    request.policy = m_policy;
    request.url = url("/doc");
    ASSERT_TRUE(fetch::performTransfer(request));
    EXPECT_EQ(request.responseBody, "<a/>");
    EXPECT_EQ(m_server.requests().back().method, "GET");
    EXPECT_EQ(lastHeader("Pragma"), "no-cache");
    EXPECT_EQ(lastHeader("Cache-Control"), "no-cache");
    EXPECT_EQ(lastHeader("Connection"), "close");
    EXPECT_EQ(lastHeader("Accept"), "*/*");
    EXPECT_EQ(lastHeader("Expect"), "<absent>");
    EXPECT_EQ(lastHeader("Accept-Encoding"), "gzip");

    fetch::TransferRequest plain;
    plain.url = url("/doc");
    plain.acceptCompressed = false;
    ASSERT_TRUE(fetch::performTransfer(plain));
    EXPECT_EQ(lastHeader("Accept-Encoding"), "<absent>");
}

TEST_F(TransferTest, GzipAnswerIsDecoded) {
    std::string text(20000, 'x');
    m_server.serve("/z", Reply{gzip(text), 200, {{"Content-Encoding", "gzip"}}});
    fetch::TransferRequest request;
    request.policy = m_policy;
    request.url = url("/z");
    ASSERT_TRUE(fetch::performTransfer(request));
    EXPECT_EQ(request.responseBody, text);
}

TEST_F(TransferTest, FormPostsTextPartsByNameThenTheBinaryPart) {
    m_server.serve("/p", Reply{"success"});
    fetch::TransferRequest request;
    request.policy = m_policy;
    request.url = url("/p");
    request.formFields[u"u"] = u"客户";
    request.formFields[u"addr"] = u"c:\\dumps";
    request.formFields[u"ct"] = u"1";
    request.formFields[u"pu"] = u"";
    request.uploadData = std::string("bin\0ary", 7);
    request.uploadBufferName = "crash.zip";
    ASSERT_TRUE(fetch::performTransfer(request));
    EXPECT_EQ(request.responseBody, "success");
    EXPECT_EQ(lastHeader("Content-Type").rfind("multipart/form-data", 0), 0u);
    const std::vector<testsupport::FormPart> parts = m_server.requests().back().parts;
    ASSERT_EQ(names(parts), (std::vector<std::string>{"addr", "ct", "pu", "u", "optional;crash.zip"}));
    EXPECT_EQ(parts[0].content, "c:\\dumps");
    EXPECT_EQ(parts[2].content, "");
    EXPECT_EQ(parts[3].content, "客户");
    EXPECT_EQ(parts[4].content, std::string("bin\0ary", 7));
}

TEST_F(TransferTest, BinaryPartNeedsBothDataAndName) {
    m_server.serve("/p", Reply{"ok"});

    fetch::TransferRequest onlyData;  // default announced name
    onlyData.url = url("/p");
    onlyData.uploadData = "dump";
    ASSERT_TRUE(fetch::performTransfer(onlyData));
    fetch::TransferRequest noName;  // data without a name: nothing to post
    noName.url = url("/p");
    noName.uploadData = "dump";
    noName.uploadBufferName.clear();
    ASSERT_TRUE(fetch::performTransfer(noName));

    const std::vector<testsupport::Request> seen = m_server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(names(seen[0].parts), (std::vector<std::string>{"optional;optional_data"}));
    EXPECT_EQ(seen[1].method, "GET");
}

TEST_F(TransferTest, OnlyA200IsSuccessButEveryBodyIsKept) {
    m_server.serve("/missing", Reply{"no such file", 404});
    m_server.serve("/broken", Reply{"success", 500});
    m_server.serve("/moved", testsupport::redirect("/final"));
    m_server.serve("/final", Reply{"arrived"});
    m_server.serve("/moved-away", testsupport::redirect("/missing"));

    fetch::TransferRequest missing, broken, moved, movedAway, refused;
    missing.url = url("/missing");
    EXPECT_FALSE(fetch::performTransfer(missing));
    EXPECT_EQ(missing.responseBody, "no such file");
    broken.url = url("/broken");
    EXPECT_FALSE(fetch::performTransfer(broken));
    EXPECT_EQ(broken.responseBody, "success");
    moved.url = url("/moved");
    EXPECT_TRUE(fetch::performTransfer(moved));
    EXPECT_EQ(moved.responseBody, "arrived");
    movedAway.url = url("/moved-away");
    EXPECT_FALSE(fetch::performTransfer(movedAway));
    refused.url = u"http://127.0.0.1:1/closed";
    EXPECT_FALSE(fetch::performTransfer(refused));
}

TEST_F(TransferTest, SaveToFileStreamsIntoPlaceCreatingTheFolderChain) {
    // Large enough for the file to be flushed on the way, not a whole number of blocks.
    std::string package((33 << 20) + 3, '\0');
    for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 + i / 4096);
    m_server.serve("/pkg", [&](const testsupport::Request&) { return Reply{package}; });  // as it is at the time
    m_server.serve("/empty", Reply{""});

    // What a download cut short by the end of the process left goes; other files stay.
    writeFile(m_folder.path() / "a/b/older.exe.7.part", "half of an older package");
    writeFile(m_folder.path() / "a/b/notes.part", "not a download of the agent");

    fetch::TransferRequest request;
    // The default stall limit: 33 MiB through a loaded machine may pause longer than the
    // shrunk one.
    request.url = url("/pkg");
    request.saveToFile = true;
    request.savePath = m_folder.agentPath("a/b/setup.exe");
    fetch::TransferResult saved = fetch::performTransfer(request);
    ASSERT_TRUE(saved) << saved.reason << " " << saved.status;
    EXPECT_TRUE(request.responseBody.empty());  // the body went to disk, not to memory
    EXPECT_EQ(readFile(m_folder.path() / "a/b/setup.exe"), package);
    EXPECT_FALSE(fs::exists(m_folder.path() / "a/b/older.exe.7.part"));
    fs::remove(m_folder.path() / "a/b/notes.part");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.path() / "a/b"), fs::directory_iterator()), 1);

    // A new download replaces the old file whole.
    package.assign(1000, 'n');
    ASSERT_TRUE(fetch::performTransfer(request));
    EXPECT_EQ(readFile(m_folder.path() / "a/b/setup.exe"), package);

    fetch::TransferRequest empty;
    empty.url = url("/empty");
    empty.saveToFile = true;
    empty.savePath = m_folder.agentPath("c/empty.exe");
    EXPECT_TRUE(fetch::performTransfer(empty));
    EXPECT_FALSE(fs::exists(m_folder.path() / "c/empty.exe"));
}

TEST_F(TransferTest, FailedSaveNeitherCreatesNorTouchesTheTarget) {
    m_server.serve("/missing", Reply{"not here", 404});
    writeFile(m_folder.path() / "old.exe", "previous package");

    fetch::TransferRequest over;
    over.url = url("/missing");
    over.saveToFile = true;
    over.savePath = m_folder.agentPath("old.exe");
    EXPECT_FALSE(fetch::performTransfer(over));
    EXPECT_EQ(over.responseBody, "not here");
    EXPECT_EQ(readFile(m_folder.path() / "old.exe"), "previous package");

    fetch::TransferRequest fresh = over;
    fresh.savePath = m_folder.agentPath("new.exe");
    EXPECT_FALSE(fetch::performTransfer(fresh));
    EXPECT_FALSE(fs::exists(m_folder.path() / "new.exe"));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.path()), fs::directory_iterator()), 1);
}

// A server that goes silent, one that drops the connection halfway, one that never answers
// and one that never stops each end the transfer as a failure in bounded time, leaving
// nothing under the target name.
TEST_F(TransferTest, StalledCutSilentAndEndlessServersEndInBoundedFailure) {
    const std::string body(1 << 20, 'h');
    m_server.serve("/stall", Reply{body, 200, {}, Delivery::Stall, body.size() / 2});
    m_server.serve("/cut", Reply{body, 200, {}, Delivery::CutShort, body.size() / 2});
    m_server.hold("/silent");
    m_server.serve("/silent", Reply{"late"});
    m_server.serve("/endless", Reply{std::string(64 * 1024, 'e'), 200, {}, Delivery::Endless});
    m_policy.maxMemoryBody = 1 << 20;
    m_policy.maxFileBody = 4 << 20;

    auto failsQuickly = [&](const std::string& path, bool toFile) {
        fetch::TransferRequest request;
        request.policy = m_policy;
        request.url = url(path);
        request.saveToFile = toFile;
        request.savePath = m_folder.agentPath("target.exe");
        auto start = std::chrono::steady_clock::now();
        bool ok = fetch::performTransfer(request).ok();
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(ok) << path;
        EXPECT_LT(took, 3s) << path;
        EXPECT_LE(request.responseBody.size(), m_policy.maxMemoryBody) << path;
        EXPECT_TRUE(fs::is_empty(m_folder.path())) << path;
    };
    failsQuickly("/stall", true);
    failsQuickly("/cut", true);
    failsQuickly("/cut", false);
    failsQuickly("/silent", false);
    failsQuickly("/endless", false);
    failsQuickly("/endless", true);
}

TEST_F(TransferTest, ProgressReportsTheByteCounts) {
    static double total, received;
    total = received = 0;
    std::string body(200000, 'p');
    m_server.serve("/pkg", Reply{body});
    fetch::TransferRequest request;
    request.policy = m_policy;
    request.url = url("/pkg");
    ASSERT_TRUE(fetch::performTransfer(request, [](void* context, double t, double n, double, double) {
        EXPECT_EQ(context, nullptr);
        total = t;
        received = n;
        return 0;
    }));
    EXPECT_EQ(total, 200000);
    EXPECT_EQ(received, 200000);
}

// Only HTTP and verified HTTPS: another scheme, asked for or redirected to, and a server
// whose certificate nobody vouches for are refused without a byte of their content.
TEST_F(TransferTest, RefusesOtherSchemesAndUnverifiedServers) {
    writeFile(m_folder.path() / "secret.txt", "local secret");
    std::string localFile = "file://" + (m_folder.path() / "secret.txt").generic_string();
    m_server.serve("/to-file", testsupport::redirect(localFile));
    std::vector<std::string> urls = {localFile, "ftp://127.0.0.1:" + std::to_string(m_server.port()) + "/x",
                                     "dict://127.0.0.1:" + std::to_string(m_server.port()) + "/x",
                                     "gopher://127.0.0.1:" + std::to_string(m_server.port()) + "/x",
                                     m_server.url("/to-file")};
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    testsupport::HttpServer tls(testsupport::Scheme::Https);
    tls.serve("*", Reply{"secret document"});
    urls.push_back(tls.url("/doc"));
#endif
    for (const std::string& u : urls) {
        SCOPED_TRACE(u);
        fetch::TransferRequest request;
        request.policy = m_policy;
        request.url = text::fromUtf8(u);
        EXPECT_FALSE(fetch::performTransfer(request));
        EXPECT_EQ(request.responseBody.find("secret"), std::string::npos);
    }
    EXPECT_EQ(m_server.requests().size(), 1u);  // the redirect alone
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    EXPECT_EQ(tls.requests().size(), 0u);

    // A verified https server may redirect within https, never to plain http.
    testsupport::HttpServer away(testsupport::Scheme::Https);
    away.serve("*", testsupport::redirect(m_server.url("/doc")));
    away.writeCertificate((m_folder.path() / "authority.pem").string());
    fetch::TransferRequest request;
    request.policy = m_policy;
    request.policy.caFile = (m_folder.path() / "authority.pem").string();
    request.url = text::fromUtf8(away.url("/doc"));
    EXPECT_EQ(fetch::performTransfer(request).outcome, fetch::TransferOutcome::Failed);
    EXPECT_EQ(away.requests().size(), 1u);
    EXPECT_EQ(m_server.requests().size(), 1u);
#endif
}

// The proxy a transfer takes, from settings in the system's form: the server for the
// scheme or for all, none for a host of the bypass list.
TEST(ProxyChoice, FollowsTheServersAndTheBypassList) {
    struct Case {
        std::u16string servers, bypass;
        std::string url, proxy, shown;
    } cases[] = {
        {u"proxy:8080", u"", "http://dl.example/a", "http://proxy:8080", "http://proxy:8080"},
        {u"proxy:8080", u"", "https://dl.example:444/a", "http://proxy:8080", "http://proxy:8080"},
        {u"http=p1:80;https=p2:443", u"", "https://dl.example/", "http://p2:443", "http://p2:443"},
        {u"HTTP=p1:80", u"", "http://dl.example/", "http://p1:80", "http://p1:80"},
        {u"http=p1:80", u"", "https://dl.example/", "", ""},
        {u"p1:80; p2:80", u"", "http://dl.example/", "http://p1:80", "http://p1:80"},
        {u"http=http://u:p%40ss@proxy:3128", u"", "http://dl.example/", "http://u:p%40ss@proxy:3128",
         "http://proxy:3128"},
        {u"proxy:8080", u"*.corp.example;<local>", "http://dl.corp.example/", "", ""},
        {u"proxy:8080", u"*.corp.example;<local>", "http://intranet:81/", "", ""},
        {u"proxy:8080", u"*.corp.example;<local>", "http://DL.example/", "http://proxy:8080", "http://proxy:8080"},
        {u"proxy:8080", u"10.*", "http://10.1.2.3/", "", ""},
        {u"proxy:8080", u"dl.example;*.dl.example", "http://cdn.dl.example/", "", ""},
        {u"proxy:8080", u"*", "http://u@dl.example/", "", ""},
        {u"", u"", "http://dl.example/", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text::toUtf8(c.servers) + " | " + text::toUtf8(c.bypass) + " | " + c.url);
        fetch::ProxyChoice choice = fetch::chooseProxy(c.servers, c.bypass, c.url);
        EXPECT_EQ(choice.proxy, c.proxy);
        EXPECT_EQ(choice.shown, c.shown);
    }
}

// Through a real proxy that alone knows the server's name: every kind of transfer gets
// there (plain http, the module GET, https in a CONNECT tunnel with the certificate
// verified), with the proxy URL's credentials where it asks for them, and not without.
TEST_F(TransferTest, ReachesAServerOnlyTheProxyKnows) {
    std::string why = testsupport::ProxyServer::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string host = "updates.behind-proxy.test";
    testsupport::ProxyServer open({host}, false), guarded({host}, true);
    ASSERT_TRUE(open.listening()) << open.log();
    ASSERT_TRUE(guarded.listening()) << guarded.log();
    m_server.serve("/doc", Reply{"plain document"});
    std::string plain = "http://" + host + ":" + std::to_string(m_server.port()) + "/doc";
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    testsupport::HttpServer tls(testsupport::Scheme::Https, host);
    tls.serve("*", Reply{"secret document"});
    tls.writeCertificate((m_folder.path() / "authority.pem").string());
    std::string secure = "https://" + host + ":" + std::to_string(tls.port()) + "/doc";
#endif
    std::string user = testsupport::kProxyUser, password = testsupport::kProxyPassword;
    struct Case {
        const char* what;
        std::string proxy, noProxy, url;
        bool moduleGet, trusted;
        long status;  // 0: no answer
        std::string body;
    } cases[] = {
        {"http", open.url(), "", plain, false, true, 200, "plain document"},
        {"module GET", open.url(), "", plain, true, true, 200, "plain document"},
        {"no proxy", "", "", plain, false, true, 0, ""},
        {"host in no_proxy", open.url(), "example.org, behind-proxy.test", plain, false, true, 0, ""},
        {"credentials", guarded.url(user, password), "", plain, false, true, 200, "plain document"},
        {"no credentials", guarded.url(), "", plain, false, true, 407, ""},
        {"wrong password", guarded.url(user, "nope"), "", plain, true, true, 407, ""},
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        {"https", open.url(), "", secure, false, true, 200, "secret document"},
        {"https module GET, credentials", guarded.url(user, password), "", secure, true, true, 200,
         "secret document"},
        {"https, certificate not trusted", open.url(), "", secure, false, false, 0, ""},
        {"https, no credentials", guarded.url(), "", secure, false, true, 0, ""},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("http_proxy", c.proxy.c_str(), 1);
        setenv("https_proxy", c.proxy.c_str(), 1);
        setenv("no_proxy", c.noProxy.c_str(), 1);
        fetch::TransferRequest request;
        request.policy = c.moduleGet ? fetch::moduleGetPolicy(fetch::ModuleBody::Document) : m_policy;
        if (c.trusted) request.policy.caFile = (m_folder.path() / "authority.pem").string();
        request.url = text::fromUtf8(c.url);
        fetch::TransferResult result = fetch::performTransfer(request);
        EXPECT_EQ(result.status, c.status) << result.reason;
        EXPECT_EQ(c.status == 200 ? request.responseBody : "", c.body);
    }
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    unsetenv("no_proxy");
}

// A download cut short continues from the bytes on disk, in the same call and from a
// partial an earlier run kept; every answer that does not continue them starts over, and
// the digest taken on the way covers the whole file either way.
TEST_F(TransferTest, CutDownloadsResumeOrStartOverCleanly) {
    enum class Server { Honours, IgnoresRange, Answers416, ChangedTag };
    struct Case {
        const char* what;
        size_t kept;           // bytes of a partial left by an earlier run, 0: none
        uint64_t recordSize;   // the whole size its record names
        size_t partialExtra;   // bytes the partial holds beyond its record
        size_t cutFirstAt;     // the first answer drops after this byte of the file, 0: whole
        Server server;
        std::string firstRange;  // Range of the first request
        size_t requests;
    };
    const size_t size = 1000000;
    std::vector<Case> cases = {
        {"cut at 90% then resumed at once", 0, 0, 0, 900000, Server::Honours, "<absent>", 2},
        {"cut at 50% then resumed at once", 0, 0, 0, 500000, Server::Honours, "<absent>", 2},
        {"partial of an earlier run", 600000, size, 0, 0, Server::Honours, "bytes=600000-", 1},
        {"unflushed tail is not trusted", 600000, size, 1234, 0, Server::Honours, "bytes=600000-", 1},
        {"200 to the range starts over", 600000, size, 0, 0, Server::IgnoresRange, "bytes=600000-", 1},
        {"416 starts over", 600000, size, 0, 0, Server::Answers416, "bytes=600000-", 2},
        {"changed validator starts over", 600000, size, 0, 0, Server::ChangedTag, "bytes=600000-", 2},
        {"size unlike the document's", 600000, size + 1, 0, 0, Server::Honours, "<absent>", 1},
        {"partial larger than the file", 600000, size, size, 0, Server::Honours, "<absent>", 1},
    };
    std::string file(size, '\0');
    for (size_t i = 0; i < size; ++i) file[i] = static_cast<char>(i * 13 + i / 777);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_server.clear();
        std::atomic<size_t> wire{0}, served{0};
        m_server.serve("/pkg", [&](const testsupport::Request& r) {
            size_t n = served++;
            Reply reply = testsupport::rangeReply(r, file, "\"v1\"", n == 0 ? c.cutFirstAt : 0);
            if (c.server == Server::IgnoresRange) reply = Reply{file, 200, {{"ETag", "\"v1\""}}};
            if (c.server == Server::Answers416 && n == 0) reply = Reply{"", 416};
            if (c.server == Server::ChangedTag && n == 0 && reply.status == 206) reply.headers = {
                {"ETag", "\"v2\""}, {"Content-Range", "bytes 600000-999999/1000000"}};
            wire += reply.delivery == Delivery::CutShort ? reply.cutAt : reply.body.size();
            return reply;
        });
        std::u16string target = m_folder.agentPath("pkg.exe");
        fs::path partial = m_folder.path() / "pkg.exe.partial";
        if (c.kept > 0) {
            writeFile(partial, file.substr(0, c.kept) + std::string(c.partialExtra, 'z'));
            ASSERT_TRUE(fetch::writePartialRecord(target, {url("/pkg"), "\"v1\"", c.recordSize, c.kept}));
        }
        fetch::ResumableDownload d{url("/pkg"), target, size, false, m_policy};
        ASSERT_TRUE(fetch::downloadResumable(d));
        EXPECT_TRUE(readFile(m_folder.path() / "pkg.exe") == file);
        app::DigestCheck check;
        check.md5 = text::fromUtf8(app::md5OfBuffer(file.data(), size));
        EXPECT_TRUE(app::checkDigests(target, check).matches());
        EXPECT_FALSE(fs::exists(partial));
        EXPECT_FALSE(fs::exists(m_folder.path() / "pkg.exe.partial.rec"));
        ASSERT_EQ(m_server.requests().size(), c.requests);
        EXPECT_EQ(m_server.requests().front().header("Range").empty() ? "<absent>"
                                                                       : m_server.requests().front().header("Range"),
                  c.firstRange);
        if (c.cutFirstAt > 0) {
            EXPECT_LE(wire.load(), size * 115 / 100);
        }
        fs::remove(m_folder.path() / "pkg.exe");
    }
}

// A cut whose answer names no validator keeps nothing; one that names one keeps the partial
// with its record, never beyond the size the document gives.
TEST_F(TransferTest, CutDownloadKeepsAPartialOnlyWhenItCanBeContinued) {
    std::string file(300000, 'p');
    m_server.serve("/tagged", [&](const testsupport::Request& r) { return testsupport::rangeReply(r, file, "\"t\"", 100000); });
    m_server.serve("/untagged", Reply{file, 200, {}, Delivery::CutShort, 100000});
    std::u16string target = m_folder.agentPath("pkg.exe");
    fs::path partial = m_folder.path() / "pkg.exe.partial";

    fetch::TransferRequest untagged;
    untagged.url = url("/untagged");
    untagged.saveToFile = true;
    untagged.savePath = target;
    untagged.resume.keepPartial = true;
    untagged.policy = m_policy;
    EXPECT_FALSE(fetch::performTransfer(untagged));
    EXPECT_FALSE(fs::exists(partial));

    fetch::TransferRequest tagged = untagged;
    tagged.url = url("/tagged");
    EXPECT_FALSE(fetch::performTransfer(tagged));
    EXPECT_EQ(fs::file_size(partial), 100000u);
    fetch::PartialRecord record;
    ASSERT_TRUE(fetch::readPartialRecord(target, record));
    EXPECT_EQ(record.bytes, 100000u);
    EXPECT_EQ(record.expectedSize, file.size());
    EXPECT_EQ(record.validator, "\"t\"");
    EXPECT_EQ(tagged.resume.from, 100000u);
    EXPECT_FALSE(fs::exists(m_folder.path() / "pkg.exe"));
}
