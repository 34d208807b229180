// Backup files kept compressed (a generation of the history folder): zstd frames with the
// content checksum on, written by streaming and read back by streaming, so the restore engine
// replays them without a plain copy on disk. A file whose name ends in ".zst" is read through
// the decompressor; any other as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dalmoset::sqlscript {

inline constexpr const char* kCompressedSuffix = ".zst";

bool IsCompressedPath(const std::string& path);

// Compresses source into target (made new, readable by its owner only, flushed to the disc) at
// the given zstd level. Returns target's size. Throws FileError with the system's reason (a full
// disk says so); target is removed then.
uint64_t CompressFile(const std::string& source, const std::string& target, int level);

// The same kind of file as CompressFile makes (one frame that records its plain size, with the
// checksum), made of bytes handed over while they are written elsewhere. The compression runs
// on a thread of its own: the writer only copies each block into a short queue, and waits only
// when the compression falls a few blocks behind, so memory stays small. Nothing here throws
// after construction: a failure (a full disk) is kept, the target removed, and what follows is
// ignored; Finish tells it.
class CompressingCopy {
public:
    // Creates target (made new, readable by its owner only) and starts the thread. observe, when
    // given, sees every plain byte in order on that thread. Throws std::system_error when no
    // thread can be started.
    CompressingCopy(std::string target, int level, std::function<void(std::string_view)> observe = {});
    // Without a Finish that succeeded: the thread is ended and target removed.
    ~CompressingCopy();
    CompressingCopy(const CompressingCopy&) = delete;
    CompressingCopy& operator=(const CompressingCopy&) = delete;

    void Write(const char* data, size_t size) noexcept;
    // Says that nothing more comes: the thread ends the frame and flushes target to the disc
    // while the writer goes on.
    void End() noexcept;
    // Ends, and waits for the thread. Returns target's size, or nullopt with the reason (target
    // then removed).
    std::optional<uint64_t> Finish(std::string* error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The plain size of a script file: its own size, or for a compressed one the size its frame
// header records; nullopt when it cannot be told without reading it all.
std::optional<uint64_t> PlainSize(const std::string& path);

// A script file opened for reading: a regular file (a link to one counts), plain or compressed
// by its name. A pipe or device is refused without being opened (opening a pipe waits for a
// writer that never comes). The stream may be read, rewound and read again, as a scan before the
// replay does.
class ScriptFile {
public:
    explicit ScriptFile(const std::string& path);
    ~ScriptFile();
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    std::istream& Stream() { return *stream_; }
    // Throws ScriptRefused when the compressed data read so far were cut off or damaged (the
    // stream then simply ended early, which a scan alone could take for a shorter script).
    void ThrowIfDamaged() const;

private:
    class Decompressor;
    std::string path_;
    std::unique_ptr<Decompressor> decompressor_;
    std::unique_ptr<std::istream> stream_;
};

// The first bytes of a script file's text (decompressed when it is compressed); empty when it
// cannot be read.
std::string ReadScriptHead(const std::string& path, size_t bytes);

}  // namespace dalmoset::sqlscript
