// Who is an administrator of the backup and restore windows: the list the run's settings give,
// from the per-login file, from pelkmar.ini (the deployment's place for it) or built in.
#include "backup_rules.h"
#include "common_fixture.h"

namespace dalmoset {
namespace {

class AdministratorsTest : public testing::CommonHome {};

TEST_F(AdministratorsTest, PerLoginFileThenPelkmarIniThenTheBuiltInList) {
    struct Case {
        const char* what;
        bool perLoginFile;         // pelkmar.ini sends the run to ola.ini
        const char* mainList;      // SQLBackupAdministrators of pelkmar.ini, or null
        const char* perLoginList;  // ... of ola.ini, or null
        std::vector<std::string> expected;
    };
    const std::vector<std::string> builtIn = BuiltInAdministrators();
    const Case cases[] = {
        {"nothing set, one file", false, nullptr, nullptr, builtIn},
        {"nothing set, per-login file", true, nullptr, nullptr, builtIn},
        {"pelkmar.ini alone", false, "kari@fjordverk.no", nullptr, {"kari@fjordverk.no"}},
        // The deployment key of pelkmar.ini holds while a per-login file is the open one.
        {"pelkmar.ini under a per-login file",
         true,
         "kari@fjordverk.no; per@fjordverk.no",
         nullptr,
         {"kari@fjordverk.no", "per@fjordverk.no"}},
        {"an empty per-login value", true, "kari@fjordverk.no", " ; ", {"kari@fjordverk.no"}},
        {"the per-login file's own list", true, "kari@fjordverk.no", "ola@fjordverk.no", {"ola@fjordverk.no"}},
        {"a per-login list alone", true, nullptr, "ola@fjordverk.no", {"ola@fjordverk.no"}},
    };
    for (const Case& c : cases) {
        QDir(QString::fromStdString(EtcFolder())).removeRecursively();
        QDir().mkpath(QString::fromStdString(EtcFolder()));
        std::string main = "[STANDARD]\n";
        if (c.perLoginFile) main += "UseLogonIniFile=1\nLogonIniFile=ola.ini\n";
        if (c.mainList) main += std::string("SQLBackupAdministrators=") + c.mainList + "\n";
        testing::WriteWholeFile(MainIni(), main);
        if (c.perLoginList)
            testing::WriteWholeFile(EtcFolder() + "ola.ini",
                                    std::string("[STANDARD]\nSQLBackupAdministrators=") + c.perLoginList + "\n");
        StartRun();
        ASSERT_EQ(IniFileName(), EtcFolder() + (c.perLoginFile ? "ola.ini" : "pelkmar.ini")) << c.what;
        const std::vector<std::string> admins = ConfiguredAdministrators();
        EXPECT_EQ(admins, c.expected) << c.what;
        EXPECT_EQ(IsAdministratorAddress(builtIn[0], admins), admins == builtIn) << c.what;
        EndRun();
    }
}

}  // namespace
}  // namespace dalmoset
