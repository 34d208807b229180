// A hand-made file as the dump writer lays one out: its header, the SET lines, the body, and the
// closing lines a complete backup file ends with. For files whose writer a test cannot call.
#pragma once

#include <string>

namespace dalmoset::testing {

inline std::string BackupFileText(const std::string& body) {
    return "-- Brakmo version: 12.1.0\r\n"
           "-- MySQL server version: 10.11.6-MariaDB\r\n"
           "-- MySQL client version: 8.0.0 Direct\r\n"
           "-- Script date 2026-01-01 02:30:00\r\n"
           "\r\n"
           "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\r\n"
           "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\r\n" +
           body +
           "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\r\n"
           "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\r\n";
}

}  // namespace dalmoset::testing
