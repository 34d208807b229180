// Downloads and updates against an https server that the test runs on 127.0.0.1, with the
// tests' own signing key standing in for the maker's.
#include <QFileInfo>
#include <QTimer>

#include "dalmoset_version.h"
#include "http_download.h"
#include "http_download_form.h"
#include "http_test_server.h"
#include "signature.h"
#include "test_signing.h"
#include "tools_fixture.h"
#include "update_source_for_tests.h"

using namespace dalmoset;
using namespace dalmoset::testing;

namespace {

// A fixed server time with non-zero seconds, so tests can tell a whole-minute comparison (11:45:10
// against 11:45) from an exact one.
const QDateTime kServerTime(QDate(2024, 4, 15), QTime(11, 45, 10), Qt::UTC);

// Byte i is seed + i % 97, so equal sizes with different seeds give different bodies, which the
// tampered-download case relies on.
QByteArray Payload(int size, char seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char(seed + i % 97);
    return bytes;
}

class Download : public ToolsHome {
protected:
    // Points the update source at this fixture's https server before each test, so calls that
    // build an address from the base go to it.
    void SetUp() override {
        ToolsHome::SetUp();
        TestUpdateSource().baseAddress = server.Base();
    }
    // A file on the server with the maker's signature beside it.
    void Publish(const std::string& name, const QByteArray& body, QDateTime modified = kServerTime) {
        // The File brace list leaves getStatus at 200 and no chunk delay; the .sig entry gets the
        // same modified time as the file.
        server.files[name] = {body, modified};
        server.files[name + ".sig"] = {TestSigningKey().Sign(body), modified};
    }
    // Compared in UTC so equality with kServerTime does not depend on the machine's time zone.
    QDateTime LocalTime(const std::string& path) const {
        return QFileInfo(QString::fromStdString(path)).lastModified().toUTC();
    }
    // Only message boxes are collected; questions, inputs and folder choices recorded by the
    // scripted dialogs are left out.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& m : dialogs.messages()) out.push_back(m.text);
        return out;
    }
    // The fixture server is https because plain http is refused, as OnlyHttpsFromTheBuiltInAddress
    // checks; it listens on a port chosen at each run.
    HttpTestServer server{HttpTestServer::Protocol::Https};
};

// The window is left out here so that every step of the transfer can be seen.
class RecordingView : public DownloadView {
public:
    // Every override appends to steps, so a test can check the order begin, max, …, finish;
    // SetPosition keeps only non-empty percent texts.
    void Begin(const std::string& caption, const std::string& file) override {
        steps.push_back("begin " + caption + " " + file);
    }
    void SetMaximum(int64_t size) override { steps.push_back("max " + std::to_string(size)); }
    void SetPosition(int64_t, const std::string& percent) override {
        if (!percent.empty()) percents.push_back(percent);
    }
    void Finish() override { steps.push_back("finish"); }
    std::vector<std::string> steps, percents;
};

}  // namespace

// Drives HttpDownload directly instead of through the window, so the view, the requests and the
// message callback can all be checked.
TEST_F(Download, NewFileArrivesWithServerTimeAndProgress) {
    Publish("data.bin", Payload(300000, 'a'));
    RecordingView view;
    std::vector<std::string> messages;
    HttpClient client;
    // A short read timeout bounds the test if the server stops answering.
    client.ReadTimeoutMs = 3000;
    // The server presents the tests' own certificate, so the client is given that certificate as
    // an extra CA.
    client.SetExtraCaCertificates({QSslCertificate(TestTlsCertificate().certificatePem)});
    HttpDownload download(client, &view, [&](const std::string& m) { messages.push_back(m); });
    download.DownloadFile = Path("data.bin");
    download.DownloadURL = server.Base() + "data.bin";
    // The download is checked against the test signing key's public half, which matches the .sig
    // that Publish put beside the file.
    download.PublicKeyPem = TestSigningKey().PublicPem();
    EXPECT_TRUE(download.Run());
    EXPECT_TRUE(download.DownLoadResult);
    EXPECT_EQ(download.DownLoadSize, 300000);
    EXPECT_EQ(messages, std::vector<std::string>{});
    EXPECT_TRUE(ReadAll(Path("data.bin")) == Payload(300000, 'a').toStdString());
    // The temporary .part file must be gone once the finished file is in place.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("data.bin.part"))));
    // The local modification time is taken from the Last-Modified header, which the server fills
    // from kServerTime.
    EXPECT_EQ(LocalTime(Path("data.bin")), kServerTime);
    ASSERT_GE(view.steps.size(), 3u);
    EXPECT_EQ(view.steps.front(),
              "begin Kvelde " DALMOSET_VERSION_NUMBER "/64 (" DALMOSET_VERSION_BUILD ") " + Path("data.bin"));
    EXPECT_EQ(view.steps[1], "max 300000");
    EXPECT_EQ(view.steps.back(), "finish");
    ASSERT_FALSE(view.percents.empty());
    EXPECT_EQ(view.percents.back(), "100%");
    // HEAD first, then GET with the client's usual Accept header, then the signature.
    ASSERT_EQ(server.requests.size(), 3u);
    EXPECT_EQ(server.requests[0].method, "HEAD");
    EXPECT_EQ(server.requests[1].method, "GET");
    EXPECT_EQ(server.requests[1].accept, "text/html, */*");
    EXPECT_EQ(server.requests[2].path, "/ftp/64/data.bin.sig");
}

// The blank in "a file.txt" goes out as %20; the server decodes it back to find the entry.
TEST_F(Download, WindowedDownloadEncodesBlanksAndReplacesOldFile) {
    Publish("a file.txt", QByteArray("new content"));
    WriteAll(Path("a file.txt"), "old");
    EXPECT_TRUE(DownloadFile(Path("a file.txt"), server.Base() + "a file.txt"));
    EXPECT_EQ(server.Count("GET", "/ftp/64/a%20file.txt"), 1);
    EXPECT_EQ(ReadAll(Path("a file.txt")), "new content");
    EXPECT_EQ(CurrentDownloadForm(), nullptr);  // the window made for this download is gone again
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Download, FailingGetOrHeadLeavesOldFile) {
    WriteAll(Path("keep.txt"), "old");
    Publish("keep.txt", QByteArray("new"));
    // HEAD still answers 200 here, so the failure comes only at the GET, after the HEAD has
    // passed.
    server.files["keep.txt"].getStatus = 500;
    const std::string address = server.Base() + "keep.txt";
    EXPECT_FALSE(DownloadFile(Path("keep.txt"), address));
    EXPECT_EQ(ReadAll(Path("keep.txt")), "old");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("keep.txt.part"))));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error downloading: " + address});

    dialogs.clear();
    const std::string missing = server.Base() + "nothing.txt";  // the HEAD already fails
    EXPECT_FALSE(DownloadFile(Path("keep.txt"), missing));
    EXPECT_EQ(ReadAll(Path("keep.txt")), "old");
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error downloading: " + missing});
    // Once the HEAD gets 404 no GET is sent at all.
    EXPECT_EQ(server.Count("GET", "/ftp/64/nothing.txt"), 0);
}

// 200 KiB sent in 1 KiB pieces 10 ms apart takes about 2 s, long enough for the poll to see
// progress and close the window.
TEST_F(Download, ClosingTheWindowAbortsAndKeepsOldFile) {
    WriteAll(Path("slow.bin"), "old");
    Publish("slow.bin", Payload(200 * 1024, 'x'));
    server.files["slow.bin"].chunkDelayMs = 10;
    bool sawProgress = false;
    QTimer poll;
    // The poll fires in the local event loop that DownloadFile waits in, so it runs while the
    // transfer is under way.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        HttpDownloadForm* form = CurrentDownloadForm();
        if (form && form->Transferring() && form->TransferBar->value() > 0) {
            sawProgress = true;
            form->CloseImage->clicked();  // the picture's click closes the window
        }
    });
    poll.start(20);
    EXPECT_FALSE(DownloadFile(Path("slow.bin"), server.Base() + "slow.bin"));
    poll.stop();
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(ReadAll(Path("slow.bin")), "old");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("slow.bin.part"))));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error downloading: " + server.Base() + "slow.bin"});
    // The abort does not stick: the next download goes through.
    server.files["slow.bin"].chunkDelayMs = 0;
    EXPECT_TRUE(DownloadFile(Path("slow.bin"), server.Base() + "slow.bin"));
}

// Walks one file through the update rules: fetched when missing, skipped while size and time match
// to the minute, fetched again when forced or when the server's minute is newer.
TEST_F(Download, UpdateFileFetchesOnlyWhatChangedUnlessForced) {
    const QByteArray body = Payload(5000, 'k');
    Publish("tool.dat", body);
    const std::string local = Path("tool.dat");

    UpdateFileForced(local, false, false, false);  // missing: fetched
    EXPECT_EQ(server.Count("GET", "/ftp/64/tool.dat"), 1);
    EXPECT_TRUE(ReadAll(local) == body.toStdString());

    UpdateFileForced(local, false, false, false);  // same size, same time: left alone
    EXPECT_EQ(server.Count("GET", "/ftp/64/tool.dat"), 1);

    server.files["tool.dat"].modified = kServerTime.addSecs(40);  // 11:45:50, same minute
    UpdateFileForced(local, false, false, false);
    // The count stays at 1 because the times are compared by whole minute, and 11:45:50 and
    // 11:45:10 fall in the same one.
    EXPECT_EQ(server.Count("GET", "/ftp/64/tool.dat"), 1);

    UpdateFileForced(local, false, false, true);  // "-f"
    EXPECT_EQ(server.Count("GET", "/ftp/64/tool.dat"), 2);

    server.files["tool.dat"].modified = kServerTime.addSecs(120);  // a newer minute
    // The third argument asks for the file to be opened afterwards; only this call sets it, so
    // exactly one opening is recorded.
    UpdateFileForced(local, false, true, false);
    EXPECT_EQ(server.Count("GET", "/ftp/64/tool.dat"), 3);
    ASSERT_EQ(hooks->opened.size(), 1u);  // opened afterwards, as asked
    EXPECT_EQ(hooks->opened[0].file, local);
    EXPECT_TRUE(Messages().empty());

    // -f counts only after another argument: right after the program name, or written as -F, it is
    // not the force flag.
    EXPECT_TRUE(ForceArgumentGiven({"dalmoset-backup", "auto", "-f"}));
    EXPECT_FALSE(ForceArgumentGiven({"dalmoset-backup", "-f"}));
    EXPECT_FALSE(ForceArgumentGiven({"dalmoset-backup", "auto", "-F"}));
}

TEST_F(Download, UpdateFileReportsAnUnreachableServer) {
    TestUpdateSource().baseAddress = "https://127.0.0.1:9/ftp/64/";  // discard port: nobody listens
    WriteAll(Path("x.dat"), "old");
    UpdateFileForced(Path("x.dat"), false, true, false);
    // The message names both the remote address and the local target.
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"Error downloading: https://127.0.0.1:9/ftp/64/x.dat to " + Path("x.dat")});
    EXPECT_EQ(ReadAll(Path("x.dat")), "old");
    EXPECT_EQ(hooks->opened.size(), 1u);  // the open flag still applies
}

// Each case publishes a body and, optionally, a .sig, and expects installation only for the
// maker's signature over exactly those bytes; every failure must leave no .part file and show one
// message starting with "The download <path> was not installed: ".
TEST_F(Download, OnlyWhatTheMakerSignedIsInstalled) {
    const std::string local = Path("tool");
    const std::string name = "tool";
    const std::string address = server.Base() + name;
    const QByteArray program = Payload(4096, 'p');
    const SigningKey stranger;
    QByteArray flipped = TestSigningKey().Sign(program);
    // Flipping one bit keeps the signature well-formed but wrong.
    flipped[10] = char(flipped[10] ^ 1);

    struct Case {
        const char* what;
        QByteArray body;
        std::optional<QByteArray> signature;  // nullopt: none published
        bool installed;
    } cases[] = {
        {"no signature published", program, std::nullopt, false},
        {"tampered download", Payload(4096, 'q'), TestSigningKey().Sign(program), false},
        {"signed by another key", program, stranger.Sign(program), false},
        {"a damaged signature", program, flipped, false},
        {"not a signature", program, QByteArray("0123456789abcdef"), false},
        {"signed by the maker", program, TestSigningKey().Sign(program), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        // Replacing the whole entry each round puts getStatus and the delay back to their
        // defaults.
        server.files[name] = {c.body, kServerTime};
        if (c.signature) {
            server.files[name + ".sig"] = {*c.signature, kServerTime};
        } else {
            // Erased so that the previous case's signature does not linger for this one.
            server.files.erase(name + ".sig");
        }
        EXPECT_EQ(DownloadFile(local, address), c.installed);
        EXPECT_EQ(FileExists(local), c.installed);
        EXPECT_FALSE(FileExists(local + ".part"));
        if (!c.installed) {
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0].find("The download " + local + " was not installed: "), 0u) << Messages()[0];
        }
    }
    // The last case is the maker-signed one, so its bytes are what remain installed.
    EXPECT_TRUE(ReadAll(local) == program.toStdString());

    // A newer copy whose signature does not match leaves the installed one in place.
    server.files[name] = {Payload(4096, 'z'), kServerTime.addSecs(3600)};
    dialogs.clear();
    EXPECT_FALSE(DownloadFile(local, address));
    EXPECT_TRUE(ReadAll(local) == program.toStdString());
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(Download, OnlyHttpsFromTheBuiltInAddress) {
    // Plain http is never fetched, not even when the file and its signature are there.
    HttpTestServer plain;
    const QByteArray body("plain");
    plain.files["p.txt"] = {body, kServerTime};
    plain.files["p.txt.sig"] = {TestSigningKey().Sign(body), kServerTime};
    WriteAll(Path("p.txt"), "old");
    EXPECT_FALSE(DownloadFile(Path("p.txt"), plain.Base() + "p.txt"));
    EXPECT_EQ(ReadAll(Path("p.txt")), "old");
    // Not even a HEAD reaches the plain server.
    EXPECT_TRUE(plain.requests.empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error downloading: " + plain.Base() + "p.txt"});
    // The same refusal makes the newer-file check answer false instead of failing.
    EXPECT_FALSE(IsNewerOnServer(Path("p.txt"), plain.Base() + "p.txt"));

    // The address comes from the build, not from the settings.
    WriteString("DownloadBaseAddress", plain.Base());
    WriteString("UpdaterProgram", "sh");
    // The settings written just before are ignored: the base address stays the one the test source
    // set, and the updater name stays fixed.
    EXPECT_EQ(DownloadBaseAddress(), server.Base());
    EXPECT_EQ(UpdaterProgramName(), "kveldeen");
}

// A second DownloadFile started from inside the first one's event loop is refused without touching
// the server.
TEST_F(Download, ASecondDownloadWaitsForTheFirst) {
    Publish("big.bin", Payload(100 * 1024, 'b'));
    // 100 KiB at 5 ms per KiB keeps the first transfer going for about half a second, long enough
    // for the poll to fire.
    server.files["big.bin"].chunkDelayMs = 5;
    Publish("other.bin", QByteArray("other"));
    bool secondResult = true;
    bool tried = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        HttpDownloadForm* form = CurrentDownloadForm();
        if (tried || !form || !form->Transferring() || form->TransferBar->value() == 0) return;
        // tried is set before the call, so the poll makes at most one second attempt.
        tried = true;
        secondResult = DownloadFile(Path("other.bin"), server.Base() + "other.bin");
    });
    poll.start(10);
    EXPECT_TRUE(DownloadFile(Path("big.bin"), server.Base() + "big.bin"));
    poll.stop();
    ASSERT_TRUE(tried);
    EXPECT_FALSE(secondResult);
    EXPECT_FALSE(FileExists(Path("other.bin")));
    EXPECT_EQ(server.Count("GET", "/ftp/64/other.bin"), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("already under way"), std::string::npos);
    EXPECT_TRUE(ReadAll(Path("big.bin")) == Payload(100 * 1024, 'b').toStdString());
}

// Each failure case, whether the local file is missing, the remote file is missing or the server
// cannot be reached, gives false and shows no dialog.
TEST_F(Download, IsNewerOnServerNeverFails) {
    server.files["n.txt"] = {QByteArray("x"), kServerTime};
    EXPECT_FALSE(IsNewerOnServer(Path("n.txt"), server.Base() + "n.txt"));  // no local file
    WriteAll(Path("n.txt"), "x");                                           // written now: newer than the server's copy
    EXPECT_FALSE(IsNewerOnServer(Path("n.txt"), server.Base() + "n.txt"));
    QFile f(QString::fromStdString(Path("n.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Backdating the local file to a minute before the server time makes the server's copy the
    // newer one.
    ASSERT_TRUE(f.setFileTime(kServerTime.addSecs(-60), QFileDevice::FileModificationTime));
    f.close();
    EXPECT_TRUE(IsNewerOnServer(Path("n.txt"), server.Base() + "n.txt"));
    EXPECT_TRUE(IsNewerOnServer(Path("n.txt"), "n.txt"));  // the base address goes in front
    EXPECT_FALSE(IsNewerOnServer(Path("n.txt"), server.Base() + "gone.txt"));
    // An unreachable server also gives false.
    EXPECT_FALSE(IsNewerOnServer(Path("n.txt"), "https://127.0.0.1:9/n.txt"));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(DownloadText, Addresses) {
    // Each blank becomes %20, runs of blanks included.
    EXPECT_EQ(EncodeBlanks("https://h/ftp/64/a b  c.txt"), "https://h/ftp/64/a%20b%20%20c.txt");
    // Seconds are cut to the whole minute: 11:45:10 gives 11:45.
    EXPECT_EQ(ToWholeMinute(kServerTime), QDateTime(QDate(2024, 4, 15), QTime(11, 45), Qt::UTC));
}

// SignatureVerifies must fail and explain why for every change to key, bytes or signature, and
// leave why empty only on success.
TEST(Signature, OnlyTheKeysOwnSignatureOfTheseBytesVerifies) {
    const SigningKey key, other;
    const QByteArray data("the updater program");
    const QByteArray good = key.Sign(data);
    // A key of another kind in place of the Ed25519 one.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"),
                                                      EVP_PKEY_free);
    ASSERT_TRUE(ec);
    const std::string notEd25519 = SigningKey::PublicPemOf(ec.get());
    struct Case {
        const char* what;
        std::string key;
        QByteArray data, signature;
        bool verifies;
    } cases[] = {
        {"good", key.PublicPem(), data, good, true},
        {"other bytes", key.PublicPem(), data + "!", good, false},
        {"other key", other.PublicPem(), data, good, false},
        {"short signature", key.PublicPem(), data, good.left(63), false},
        {"no key", "", data, good, false},
        {"not an Ed25519 key", notEd25519, data, good, false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(SignatureVerifies(c.key, c.data, c.signature, &why), c.verifies) << c.what;
        // Checks the reason text as well: empty exactly when the signature verifies.
        EXPECT_EQ(why.empty(), c.verifies) << c.what << ": " << why;
    }
}
