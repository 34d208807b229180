/*
 * Converts between Qt date-times and a 32-bit packed local date (year offset from 1980, month, day
 * in the high half; hour, minute, seconds halved in the low half), reads and sets a file's
 * last-write date in that form, and decides from two packed values whether a file must be
 * rewritten.
 */
#include "file_date.h"

#include <QFile>
#include <QFileInfo>

namespace dalmoset::backup {

uint32_t PackFileDate(const QDateTime& local) {
    if (!local.isValid()) return 0;
    QDateTime t = local.toLocalTime();
    QDate d = t.date();
    QTime tm = t.time();
    if (d.year() < 1980 || d.year() > 2107) return 0;
    uint32_t date = static_cast<uint32_t>(((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
    // Seconds are halved, so an odd second rounds down: 13:45:31 packs as (13<<11)|(45<<5)|15 =
    // 28079 and unpacks as 13:45:30.
    uint32_t time = static_cast<uint32_t>((tm.hour() << 11) | (tm.minute() << 5) | (tm.second() / 2));
    return (date << 16) | time;
}

QDateTime UnpackFileDate(uint32_t packed) {
    // 0 is what PackFileDate returns for a date it cannot carry, so it unpacks to no date rather
    // than to a date in 1980.
    if (packed == 0) return {};
    uint32_t date = packed >> 16;
    uint32_t time = packed & 0xFFFF;
    QDate d(static_cast<int>((date >> 9) + 1980), static_cast<int>((date >> 5) & 0x0F), static_cast<int>(date & 0x1F));
    QTime tm(static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 0x3F), static_cast<int>((time & 0x1F) * 2));
    if (!d.isValid() || !tm.isValid()) return {};
    return QDateTime(d, tm, Qt::LocalTime);
}

int64_t FileAge(const std::string& path) {
    QFileInfo info(QString::fromStdString(path));
    if (!info.exists() || info.isDir()) return -1;
    // A packed date fits in 32 bits, so -1 in the 64-bit result cannot collide with a real date.
    return PackFileDate(info.lastModified());
}

bool SetFileAge(const std::string& path, uint32_t packed) {
    QDateTime when = UnpackFileDate(packed);
    if (!when.isValid()) return false;
    QFile file(QString::fromStdString(path));
    // Opening for append keeps the contents; the date can only be set on an open file.
    if (!file.open(QIODevice::Append)) return false;
    return file.setFileTime(when, QFileDevice::FileModificationTime);
}

bool FileNeedsRewrite(int64_t fileAge, uint32_t documentDate) {
    // 2048 is 1<<11, one step of the hour field, so documentDate + 2048 is the same moment one
    // hour later in the packed form.
    return fileAge != static_cast<int64_t>(documentDate) && fileAge != static_cast<int64_t>(documentDate) + 2048;
}

}  // namespace dalmoset::backup
