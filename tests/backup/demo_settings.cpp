// Writes the settings of an unattended backup into the settings folder of $APPDATA (the demo
// points APPDATA at a temporary folder, so nobody's own settings are touched).
//   dalmoset-demo-settings SERVER DATABASE USER SQL_FOLDER DOCUMENT_FOLDER START_FOLDER [ADMINISTRATORS]
// The password comes from the environment (DALMOSET_DB_PASSWORD), never from the command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common_services.h"
#include "logon_settings.h"
#include "program_log.h"
#include "settings_store.h"

int main(int argc, char** argv) {
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr,
                     "usage: %s SERVER DATABASE USER SQL_FOLDER DOCUMENT_FOLDER START_FOLDER [ADMINISTRATORS]\n",
                     argv[0]);
        return 2;
    }
    const char* password = std::getenv("DALMOSET_DB_PASSWORD");
    dalmoset::CommonStartup();
    dalmoset::SettingsStartup({argv[0]});
    dalmoset::backup::testing::UnattendedSettings s{argv[1], argv[2], argv[3], password ? password : "", argv[4],
                                                    argv[5], argv[6],
                                                    // Every table ticked, however many the database has.
                                                    std::string(256, '1')};
    if (argc == 8) s.administrators = argv[7];
    dalmoset::backup::testing::WriteUnattendedSettings(s);
    dalmoset::FlushSettings();
    std::printf("settings: %s\n", dalmoset::IniFolder().c_str());
    return 0;
}
