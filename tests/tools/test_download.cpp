// Downloads and updates against an HTTP server that the test runs on 127.0.0.1.
#include <QCryptographicHash>
#include <QFileInfo>
#include <QTimer>

#include "http_download.h"
#include "http_download_form.h"
#include "http_test_server.h"
#include "tools_fixture.h"

using namespace dalmoset;
using namespace dalmoset::testing;

namespace {

const QDateTime kServerTime(QDate(2024, 4, 15), QTime(11, 45, 10), Qt::UTC);

QByteArray Payload(int size, char seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char(seed + i % 97);
    return bytes;
}

QByteArray DigestFile(const QByteArray& body, const char* name) {
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + "  " + name + "\n";
}

class Download : public ToolsHome {
protected:
    void SetUp() override {
        ToolsHome::SetUp();
        WriteString("DownloadBaseAddress", server.Base());
    }
    QDateTime LocalTime(const std::string& path) const {
        return QFileInfo(QString::fromStdString(path)).lastModified().toUTC();
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& m : dialogs.messages()) out.push_back(m.text);
        return out;
    }
    HttpTestServer server;
};

// The window is left out here so that every step of the transfer can be seen.
class RecordingView : public DownloadView {
public:
    void Begin(const std::string& caption, const std::string& file) override { steps.push_back("begin " + caption + " " + file); }
    void SetMaximum(int64_t size) override { steps.push_back("max " + std::to_string(size)); }
    void SetPosition(int64_t, const std::string& percent) override { if (!percent.empty()) percents.push_back(percent); }
    void Finish() override { steps.push_back("finish"); }
    std::vector<std::string> steps, percents;
};

}  // namespace

TEST_F(Download, NewFileArrivesWithServerTimeAndProgress) {
    server.files["data.bin"] = {Payload(300000, 'a'), kServerTime};
    RecordingView view;
    std::vector<std::string> messages;
    HttpClient client;
    client.ReadTimeoutMs = 3000;
    HttpDownload download(client, &view, [&](const std::string& m) { messages.push_back(m); });
    download.DownloadFile = Path("data.bin");
    download.DownloadURL = server.Base() + "data.bin";
    EXPECT_TRUE(download.Run());
    EXPECT_TRUE(download.DownLoadResult);
    EXPECT_EQ(download.DownLoadSize, 300000);
    EXPECT_EQ(messages, std::vector<std::string>{});
    EXPECT_TRUE(ReadAll(Path("data.bin")) == Payload(300000, 'a').toStdString());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("data.bin.part"))));
    EXPECT_EQ(LocalTime(Path("data.bin")), kServerTime);
    ASSERT_GE(view.steps.size(), 3u);
    EXPECT_EQ(view.steps.front(), "begin Kvelde 11.46/64 (3069) " + Path("data.bin"));
    EXPECT_EQ(view.steps[1], "max 300000");
    EXPECT_EQ(view.steps.back(), "finish");
    ASSERT_FALSE(view.percents.empty());
    EXPECT_EQ(view.percents.back(), "100%");
    // HEAD first, then GET, with the client's usual Accept header.
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(server.requests[0].method, "HEAD");
    EXPECT_EQ(server.requests[1].method, "GET");
    EXPECT_EQ(server.requests[1].accept, "text/html, */*");
}

TEST_F(Download, WindowedDownloadEncodesBlanksAndReplacesOldFile) {
    server.files["a file.txt"] = {QByteArray("new content"), kServerTime};
    WriteAll(Path("a file.txt"), "old");
    EXPECT_TRUE(DownloadFile(Path("a file.txt"), server.Base() + "a file.txt"));
    EXPECT_EQ(server.Count("GET", "/ftp/64/a%20file.txt"), 1);
    EXPECT_EQ(ReadAll(Path("a file.txt")), "new content");
    EXPECT_EQ(CurrentDownloadForm(), nullptr);  // the window made for this download is gone again
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Download, FailingGetOrHeadLeavesOldFile) {
    WriteAll(Path("keep.txt"), "old");
    server.files["keep.txt"] = {QByteArray("new"), kServerTime, 500};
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
    EXPECT_EQ(server.Count("GET", "/ftp/64/nothing.txt"), 0);
}

TEST_F(Download, ClosingTheWindowAbortsAndKeepsOldFile) {
    WriteAll(Path("slow.bin"), "old");
    server.files["slow.bin"] = {Payload(200 * 1024, 'x'), kServerTime, 200, 10};
    bool sawProgress = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        HttpDownloadForm* form = CurrentDownloadForm();
        if (form && form->Transferring() && form->ProgressBar1->value() > 0) {
            sawProgress = true;
            form->Image1->clicked();  // the picture's click closes the window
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

TEST_F(Download, UpdateFileFetchesOnlyWhatChangedUnlessForced) {
    const QByteArray body = Payload(5000, 'k');
    server.files["tool.dat"] = {body, kServerTime};
    server.files["tool.dat.sha256"] = {DigestFile(body, "tool.dat"), kServerTime};
    const std::string local = Path("tool.dat");

    UpdateFileForced(local, false, false, false);  // missing: fetched
    EXPECT_EQ(server.Count("GET", "/ftp/64/tool.dat"), 1);
    EXPECT_TRUE(ReadAll(local) == body.toStdString());

    UpdateFileForced(local, false, false, false);  // same size, same time: left alone
    EXPECT_EQ(server.Count("GET", "/ftp/64/tool.dat"), 1);

    server.files["tool.dat"].modified = kServerTime.addSecs(40);  // 11:45:50, same minute
    UpdateFileForced(local, false, false, false);
    EXPECT_EQ(server.Count("GET", "/ftp/64/tool.dat"), 1);

    UpdateFileForced(local, false, false, true);  // "-f"
    EXPECT_EQ(server.Count("GET", "/ftp/64/tool.dat"), 2);

    server.files["tool.dat"].modified = kServerTime.addSecs(120);  // a newer minute
    UpdateFileForced(local, false, true, false);
    EXPECT_EQ(server.Count("GET", "/ftp/64/tool.dat"), 3);
    ASSERT_EQ(hooks->opened.size(), 1u);  // opened afterwards, as asked
    EXPECT_EQ(hooks->opened[0].file, local);
    EXPECT_TRUE(Messages().empty());

    EXPECT_TRUE(ForceArgumentGiven({"dalmoset-backup", "auto", "-f"}));
    EXPECT_FALSE(ForceArgumentGiven({"dalmoset-backup", "-f"}));
    EXPECT_FALSE(ForceArgumentGiven({"dalmoset-backup", "auto", "-F"}));
}

TEST_F(Download, UpdateFileReportsAnUnreachableServer) {
    WriteString("DownloadBaseAddress", "http://127.0.0.1:9/ftp/64/");  // discard port: nobody listens
    WriteAll(Path("x.dat"), "old");
    UpdateFileForced(Path("x.dat"), false, true, false);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error downloading: http://127.0.0.1:9/ftp/64/x.dat to " + Path("x.dat")});
    EXPECT_EQ(ReadAll(Path("x.dat")), "old");
    EXPECT_EQ(hooks->opened.size(), 1u);  // the open flag still applies
}

TEST_F(Download, ProgramIsInstalledOnlyWithMatchingDigest) {
    const std::string name = "kveldeen-test-" + std::to_string(QCoreApplication::applicationPid());
    WriteString("UpdaterProgram", name);
    const std::string local = UpdaterProgramPath();
    QFile::remove(QString::fromStdString(local));
    const QByteArray program = Payload(4096, 'p');
    server.files[name] = {program, kServerTime};

    struct Case {
        const char* what;
        std::optional<QByteArray> published;  // nullopt: no digest file on the server
        bool installed;
    } cases[] = {
        {"no digest published", std::nullopt, false},
        {"digest of other bytes", DigestFile("something else", "x"), false},
        {"not a digest", QByteArray("hello"), false},
        {"matching digest", DigestFile(program, name.c_str()), true},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        if (c.published) {
            server.files[name + ".sha256"] = {*c.published, kServerTime};
        } else {
            server.files.erase(name + ".sha256");
        }
        EXPECT_EQ(UpdateUpdater(true), c.installed) << c.what;
        EXPECT_EQ(FileExists(local), c.installed) << c.what;
        EXPECT_FALSE(FileExists(local + ".part")) << c.what;
        if (!c.installed) {
            ASSERT_EQ(Messages().size(), 1u) << c.what;
            EXPECT_NE(Messages()[0].find("was not installed"), std::string::npos) << c.what;
            EXPECT_NE(Messages()[0].find("SHA-256"), std::string::npos) << c.what;
        }
    }
    EXPECT_TRUE(ReadAll(local) == program.toStdString());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(local)).isExecutable());

    // A newer program with a wrong digest leaves the installed one in place.
    server.files[name] = {Payload(4096, 'q'), kServerTime.addSecs(3600)};
    dialogs.clear();
    EXPECT_TRUE(UpdateUpdater(true));
    EXPECT_TRUE(ReadAll(local) == program.toStdString());
    EXPECT_EQ(Messages().size(), 1u);
    QFile::remove(QString::fromStdString(local));
}

TEST_F(Download, IsNewerOnServerNeverFails) {
    server.files["n.txt"] = {QByteArray("x"), kServerTime};
    EXPECT_FALSE(IsNewerOnServer(Path("n.txt"), server.Base() + "n.txt"));  // no local file
    WriteAll(Path("n.txt"), "x");  // written now: newer than the server's copy
    EXPECT_FALSE(IsNewerOnServer(Path("n.txt"), server.Base() + "n.txt"));
    QFile f(QString::fromStdString(Path("n.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(kServerTime.addSecs(-60), QFileDevice::FileModificationTime));
    f.close();
    EXPECT_TRUE(IsNewerOnServer(Path("n.txt"), server.Base() + "n.txt"));
    EXPECT_TRUE(IsNewerOnServer(Path("n.txt"), "n.txt"));  // the base address goes in front
    EXPECT_FALSE(IsNewerOnServer(Path("n.txt"), server.Base() + "gone.txt"));
    EXPECT_FALSE(IsNewerOnServer(Path("n.txt"), "http://127.0.0.1:9/n.txt"));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(DownloadText, DigestsAndAddresses) {
    const std::string hex(64, 'a');
    EXPECT_EQ(ParsePublishedDigest(hex + "  kveldeen\n"), hex);
    EXPECT_EQ(ParsePublishedDigest(std::string(64, 'B')), std::string(64, 'b'));
    EXPECT_EQ(ParsePublishedDigest(std::string(63, 'a')), "");
    EXPECT_EQ(ParsePublishedDigest(std::string(65, 'a')), "");
    EXPECT_EQ(ParsePublishedDigest(std::string(63, 'a') + "g"), "");
    EXPECT_EQ(EncodeBlanks("http://h/ftp/64/a b  c.txt"), "http://h/ftp/64/a%20b%20%20c.txt");
    EXPECT_EQ(ToWholeMinute(kServerTime), QDateTime(QDate(2024, 4, 15), QTime(11, 45), Qt::UTC));
}
