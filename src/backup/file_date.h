// File dates in the packed form of the suite's file system: local time, two-second resolution,
// years 1980 to 2107; the date in the high 16 bits, the time in the low 16 bits. The document
// export compares dates in this form, so a file's date survives a copy through such a file
// system and the one-hour rule can be written as "plus 2048".
#pragma once

#include <QDateTime>
#include <cstdint>
#include <string>

namespace dalmoset::backup {

// 0 for a date outside 1980 to 2107 or an invalid one: such a date cannot be carried by a file.
uint32_t PackFileDate(const QDateTime& local);
// The local date and time of a packed value; invalid for 0 or a value that is no date.
QDateTime UnpackFileDate(uint32_t packed);

// The packed last-write date of a file; -1 when there is no such file.
int64_t FileAge(const std::string& path);
// Sets the last-write date; false for 0 (no date to carry) or when the file system refuses.
bool SetFileAge(const std::string& path, uint32_t packed);

// Whether an existing file must be written again: its date differs from the document's date
// and from that date plus one hour (a daylight-saving shift leaves files one hour ahead).
bool FileNeedsRewrite(int64_t fileAge, uint32_t documentDate);

}  // namespace dalmoset::backup
