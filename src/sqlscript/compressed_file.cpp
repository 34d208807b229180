#include "compressed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <streambuf>
#include <thread>
#include <vector>

#include "errors.h"
#include "script_scan.h"

namespace dalmoset::sqlscript {

namespace {

constexpr size_t kBlock = size_t(128) << 10;

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " \"" + path + "\": " + std::strerror(errno);
}

void WriteAll(int fd, const char* data, size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(SystemError("Cannot write", path));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Refuses what is not a regular file before opening it (see ScriptFile).
void CheckRegularFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw FileError(SystemError("Cannot open file", path));
    if (S_ISDIR(st.st_mode)) throw FileError("Cannot open file \"" + path + "\": it is a folder");
    if (!S_ISREG(st.st_mode)) throw ScriptRefused("\"" + path + "\" is not a regular file (a pipe or a device)");
}

// Gives the compressor size bytes of data and hands every piece of output to emit, until the
// input is taken or, with ZSTD_e_end, the frame is complete. path names the file in an error.
template <class EmitFn>
void CompressStep(ZSTD_CCtx* cctx, const char* data, size_t size, ZSTD_EndDirective mode, std::vector<char>& out,
                  const std::string& path, EmitFn&& emit) {
    ZSTD_inBuffer input{data, size, 0};
    bool done = false;
    while (!done) {
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        const size_t remaining = ZSTD_compressStream2(cctx, &output, &input, mode);
        if (ZSTD_isError(remaining))
            throw FileError("Cannot compress \"" + path + "\": " + ZSTD_getErrorName(remaining));
        emit(out.data(), output.pos);
        done = mode == ZSTD_e_end ? remaining == 0 : input.pos == input.size;
    }
}

}  // namespace

bool IsCompressedPath(const std::string& path) {
    const std::string suffix = kCompressedSuffix;
    return path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

uint64_t CompressFile(const std::string& source, const std::string& target, int level) {
    Fd in;
    in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) throw FileError(SystemError("Cannot read", source));
    struct stat st {};
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw FileError("Cannot read \"" + source + "\": not a regular file");
    Fd out;
    out.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out.fd < 0) throw FileError(SystemError("Cannot create", target));
    try {
        std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
        if (!cctx) throw FileError("No memory for compressing \"" + source + "\"");
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
        // The checksum lets a reader tell an altered file from a good one before it replays it.
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
        ZSTD_CCtx_setPledgedSrcSize(cctx.get(), static_cast<unsigned long long>(st.st_size));
        // The run's reads are over by now: the compression may have the machine's cores. A
        // library built without threads refuses the setting and compresses on this one.
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_nbWorkers,
                               static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)));
        std::vector<char> inBuffer(kBlock), outBuffer(ZSTD_CStreamOutSize());
        uint64_t written = 0;
        bool last = false;
        while (!last) {
            ssize_t n = ::read(in.fd, inBuffer.data(), inBuffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw FileError(SystemError("Cannot read", source));
            last = n == 0;
            CompressStep(cctx.get(), inBuffer.data(), static_cast<size_t>(n), last ? ZSTD_e_end : ZSTD_e_continue,
                         outBuffer, source, [&](const char* data, size_t size) {
                             WriteAll(out.fd, data, size, target);
                             written += size;
                         });
        }
        if (::fsync(out.fd) != 0) throw FileError(SystemError("Cannot write", target));
        const int fd = out.fd;
        out.fd = -1;
        if (::close(fd) != 0) throw FileError(SystemError("Cannot write", target));
        return written;
    } catch (...) {
        ::unlink(target.c_str());
        throw;
    }
}

namespace {

// A block of the writer is handed over in pieces of at most this size, and at most kQueued
// pieces wait: that is all the memory a copy holds besides the compressor's own.
constexpr size_t kPiece = size_t(256) << 10;
constexpr size_t kQueued = 4;

// A zstd frame's header (RFC 8878): the magic number, a descriptor byte, then a window byte
// unless the frame is one segment, a dictionary ID and the content size, each as the descriptor
// says. A streaming compressor that is not told the size beforehand leaves the size out; the
// copy keeps room for a header with an 8-byte size and writes it once the size is known.
constexpr unsigned char kFrameMagic[4] = {0x28, 0xB5, 0x2F, 0xFD};
constexpr size_t kSizedHeader = 4 + 1 + 1 + 8;

// The header's length once its first 5 bytes are known; 0 when they are no zstd frame.
size_t FrameHeaderLength(const std::string& head) {
    if (head.size() < 5 || std::memcmp(head.data(), kFrameMagic, 4) != 0) return 0;
    const auto descriptor = static_cast<unsigned char>(head[4]);
    const bool singleSegment = (descriptor & 0x20) != 0;
    static const size_t kDictionaryBytes[4] = {0, 1, 2, 4};
    static const size_t kSizeBytes[4] = {0, 2, 4, 8};
    const size_t sizeFlag = descriptor >> 6;
    const size_t sizeBytes = sizeFlag == 0 ? (singleSegment ? 1 : 0) : kSizeBytes[sizeFlag];
    return 5 + (singleSegment ? 0 : 1) + kDictionaryBytes[descriptor & 0x03] + sizeBytes;
}

}  // namespace

struct CompressingCopy::State {
    std::string target;
    std::function<void(std::string_view)> observe;

    // Shared between the writer and the thread.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    std::vector<std::string> spare;  // pieces given back, their memory used again
    bool ending = false;             // the writer has handed over everything
    bool abandoned = false;          // the file was not kept: stop at once
    std::string error;               // the first failure
    std::atomic<bool> failed{false};

    // The thread's own until it is joined.
    int fd = -1;
    bool created = false;  // target is this copy's to remove
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx{nullptr, ZSTD_freeCCtx};
    std::vector<char> out;
    uint64_t plain = 0;
    std::string head;  // the compressor's frame header, until it is whole
    bool headWritten = false;
    bool sizeMissing = false;  // the header is to be written again with the size
    uint64_t offset = 0;       // where the next compressed bytes go
    bool finished = false;     // the file is whole and on the disc

    std::thread thread;

    void Fail(const std::string& why) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (error.empty()) error = why;
            failed.store(true);
        }
        changed.notify_all();
    }

    void WriteAt(const char* data, size_t size, uint64_t at) {
        while (size > 0) {
            const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(at));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw FileError(SystemError("Cannot write", target));
            }
            data += n;
            size -= static_cast<size_t>(n);
            at += static_cast<uint64_t>(n);
        }
    }

    void Emit(const char* data, size_t size) {
        if (headWritten) {
            WriteAt(data, size, offset);
            offset += size;
            return;
        }
        head.append(data, size);
        const size_t length = FrameHeaderLength(head);
        if (head.size() >= 5 && length == 0) throw FileError("Cannot compress \"" + target + "\": no zstd frame");
        if (length == 0 || head.size() < length) return;
        const auto descriptor = static_cast<unsigned char>(head[4]);
        sizeMissing = (descriptor & 0xE0) == 0;
        if (sizeMissing && (descriptor & 0x03) != 0)
            throw FileError("Cannot compress \"" + target + "\": unexpected frame header");
        // Without the size the header is magic, descriptor and window byte; its bytes stay in
        // head for the rewrite, and the blocks go after the room kept for the longer header.
        const size_t skip = sizeMissing ? length : 0;
        offset = sizeMissing ? kSizedHeader : 0;
        headWritten = true;
        WriteAt(head.data() + skip, head.size() - skip, offset);
        offset += head.size() - skip;
        head.resize(length);
    }

    void Compress(const char* data, size_t size, ZSTD_EndDirective mode) {
        CompressStep(cctx.get(), data, size, mode, out, target,
                     [this](const char* piece, size_t length) { Emit(piece, length); });
    }

    void Remove() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (created) ::unlink(target.c_str());
        created = false;
    }

    void EndFile() {
        Compress(nullptr, 0, ZSTD_e_end);
        if (!headWritten) throw FileError("Cannot compress \"" + target + "\": no zstd frame");
        if (sizeMissing) {
            unsigned char header[kSizedHeader];
            std::memcpy(header, head.data(), 6);
            header[4] = static_cast<unsigned char>(header[4] | 0xC0);  // an 8-byte content size follows
            for (int i = 0; i < 8; ++i) header[6 + i] = static_cast<unsigned char>(plain >> (8 * i));
            WriteAt(reinterpret_cast<const char*>(header), sizeof header, 0);
        }
        if (::fsync(fd) != 0) throw FileError(SystemError("Cannot write", target));
        const int closing = fd;
        fd = -1;
        if (::close(closing) != 0) throw FileError(SystemError("Cannot write", target));
        finished = true;
    }

    void Run() {
        try {
            for (;;) {
                std::string piece;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [this] { return !queue.empty() || ending || abandoned; });
                    if (abandoned) return;
                    if (queue.empty()) break;
                    piece = std::move(queue.front());
                    queue.pop_front();
                }
                changed.notify_all();
                if (!failed.load()) {
                    plain += piece.size();
                    if (observe) observe(piece);
                    Compress(piece.data(), piece.size(), ZSTD_e_continue);
                }
                std::lock_guard<std::mutex> lock(mutex);
                spare.push_back(std::move(piece));
            }
            if (!failed.load()) EndFile();
        } catch (const std::exception& e) {
            Fail(e.what());
        }
        // The room goes back at once: the disk may be full, and the run still writes.
        if (failed.load()) Remove();
    }
};

CompressingCopy::CompressingCopy(std::string target, int level, std::function<void(std::string_view)> observe)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.target = std::move(target);
    s.observe = std::move(observe);
    s.fd = ::open(s.target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (s.fd < 0) {
        s.Fail(SystemError("Cannot create", s.target));
        return;
    }
    s.created = true;
    s.cctx.reset(ZSTD_createCCtx());
    if (!s.cctx) {
        s.Fail("No memory for compressing \"" + s.target + "\"");
        s.Remove();
        return;
    }
    ZSTD_CCtx_setParameter(s.cctx.get(), ZSTD_c_compressionLevel, level);
    // The checksum lets a reader tell an altered file from a good one before it replays it.
    ZSTD_CCtx_setParameter(s.cctx.get(), ZSTD_c_checksumFlag, 1);
    s.out.resize(ZSTD_CStreamOutSize());
    try {
        s.thread = std::thread([&s] { s.Run(); });
    } catch (...) {
        s.Remove();
        throw;
    }
}

CompressingCopy::~CompressingCopy() {
    State& s = *state_;
    if (s.thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.abandoned = true;
        }
        s.changed.notify_all();
        s.thread.join();
    }
    if (!s.finished) s.Remove();
}

void CompressingCopy::Write(const char* data, size_t size) noexcept {
    State& s = *state_;
    try {
        while (size > 0 && !s.failed.load()) {
            const size_t n = std::min(size, kPiece);
            std::string piece;
            {
                std::unique_lock<std::mutex> lock(s.mutex);
                s.changed.wait(lock, [&s] { return s.queue.size() < kQueued || s.failed.load(); });
                if (s.failed.load()) return;
                if (!s.spare.empty()) {
                    piece = std::move(s.spare.back());
                    s.spare.pop_back();
                }
            }
            piece.assign(data, n);
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                s.queue.push_back(std::move(piece));
            }
            s.changed.notify_all();
            data += n;
            size -= n;
        }
    } catch (...) {
        s.Fail("No memory for compressing \"" + s.target + "\"");
    }
}

void CompressingCopy::End() noexcept {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.ending = true;
    }
    s.changed.notify_all();
}

std::optional<uint64_t> CompressingCopy::Finish(std::string* error) {
    State& s = *state_;
    if (s.thread.joinable()) {
        End();
        s.thread.join();
    }
    if (!s.finished) {
        if (error) *error = s.error.empty() ? "the copy of \"" + s.target + "\" is not whole" : s.error;
        return std::nullopt;
    }
    return s.offset;
}

// Decompresses a file as a read-only stream buffer. Positions are those of the plain text; a
// seek backwards starts the decompression again from the file's start, a seek forwards reads on.
// A fault (cut off, altered, not zstd at all) ends the stream and stays recorded.
class ScriptFile::Decompressor : public std::streambuf {
public:
    explicit Decompressor(const std::string& path) : path_(path) {
        fd_.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_.fd < 0) throw FileError(SystemError("Cannot open file", path));
        dctx_.reset(ZSTD_createDCtx());
        if (!dctx_) throw FileError("No memory for reading \"" + path + "\"");
        in_.resize(ZSTD_DStreamInSize());
        out_.resize(ZSTD_DStreamOutSize());
        // The plain size the writer recorded, for a reader that asks where the end is.
        char head[18];  // the largest frame header
        const ssize_t n = ::pread(fd_.fd, head, sizeof head, 0);
        if (n > 0) {
            const unsigned long long size = ZSTD_getFrameContentSize(head, static_cast<size_t>(n));
            if (size != ZSTD_CONTENTSIZE_UNKNOWN && size != ZSTD_CONTENTSIZE_ERROR)
                contentSize_ = static_cast<off_type>(size);
        }
        Restart();
    }

    const std::string& Fault() const { return fault_; }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (atEnd_ || !fault_.empty()) return traits_type::eof();
        start_ += egptr() - eback();
        setg(out_.data(), out_.data(), out_.data());
        while (true) {
            if (input_.pos == input_.size) {
                ssize_t n = ::read(fd_.fd, in_.data(), in_.size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    fault_ = SystemError("Cannot read", path_);
                    return traits_type::eof();
                }
                if (n == 0) {
                    // The end of the file must be the end of a frame: anything else was cut off.
                    if (pending_ != 0)
                        fault_ =
                            "the compressed file \"" + path_ + "\" is cut off (its data end before the frame does)";
                    return traits_type::eof();
                }
                input_ = ZSTD_inBuffer{in_.data(), static_cast<size_t>(n), 0};
            }
            ZSTD_outBuffer output{out_.data(), out_.size(), 0};
            const size_t result = ZSTD_decompressStream(dctx_.get(), &output, &input_);
            if (ZSTD_isError(result)) {
                fault_ = "the compressed file \"" + path_ + "\" is damaged: " + ZSTD_getErrorName(result);
                return traits_type::eof();
            }
            pending_ = result;
            if (output.pos > 0) {
                setg(out_.data(), out_.data(), out_.data() + output.pos);
                return traits_type::to_int_type(*gptr());
            }
        }
    }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (dir == std::ios_base::cur) return seekpos(Position() + off, which);
        if (dir == std::ios_base::beg) return seekpos(off, which);
        // The end: its position is known from the frame's header without reading up to it; the
        // next read starts again from a seek.
        if (contentSize_ < 0 || off != 0) return pos_type(off_type(-1));
        atEnd_ = true;
        start_ = contentSize_;
        setg(out_.data(), out_.data(), out_.data());
        return pos_type(contentSize_);
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        const off_type target = pos;
        if (target < 0) return pos_type(off_type(-1));
        if (!atEnd_ && target >= start_ && target <= start_ + (egptr() - eback())) {
            // Within the block at hand.
            setg(eback(), eback() + (target - start_), egptr());
            return pos_type(target);
        }
        if (atEnd_ || target < start_) Restart();
        while (Position() < target) {
            if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof()))
                return pos_type(off_type(-1));
            const off_type step = std::min<off_type>(egptr() - gptr(), target - Position());
            gbump(static_cast<int>(step));
        }
        return pos_type(target);
    }

private:
    off_type Position() const { return start_ + (gptr() - eback()); }

    void Restart() {
        ::lseek(fd_.fd, 0, SEEK_SET);
        ZSTD_DCtx_reset(dctx_.get(), ZSTD_reset_session_only);
        input_ = ZSTD_inBuffer{in_.data(), 0, 0};
        pending_ = 1;  // an empty file holds no frame: it is cut off too
        start_ = 0;
        atEnd_ = false;
        setg(out_.data(), out_.data(), out_.data());
    }

    std::string path_;
    Fd fd_;
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> dctx_{nullptr, ZSTD_freeDCtx};
    std::vector<char> in_, out_;
    ZSTD_inBuffer input_{nullptr, 0, 0};
    size_t pending_ = 1;  // what the last step said is still to come of the frame; 0 at its end
    off_type start_ = 0;  // plain position of the buffer's first byte
    off_type contentSize_ = -1;
    bool atEnd_ = false;
    std::string fault_;
};

std::optional<uint64_t> PlainSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (!IsCompressedPath(path)) return static_cast<uint64_t>(st.st_size);
    Fd in;
    in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char head[18];  // the largest frame header
    const ssize_t n = in.fd < 0 ? -1 : ::pread(in.fd, head, sizeof head, 0);
    if (n <= 0) return std::nullopt;
    const unsigned long long size = ZSTD_getFrameContentSize(head, static_cast<size_t>(n));
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
    return static_cast<uint64_t>(size);
}

ScriptFile::ScriptFile(const std::string& path) : path_(path) {
    CheckRegularFile(path);
    if (IsCompressedPath(path)) {
        decompressor_ = std::make_unique<Decompressor>(path);
        stream_ = std::make_unique<std::istream>(decompressor_.get());
    } else {
        auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
        if (!file->is_open()) throw FileError(SystemError("Cannot open file", path));
        stream_ = std::move(file);
    }
}

ScriptFile::~ScriptFile() = default;

void ScriptFile::ThrowIfDamaged() const {
    if (decompressor_ && !decompressor_->Fault().empty()) throw ScriptRefused(decompressor_->Fault());
}

std::string ReadScriptHead(const std::string& path, size_t bytes) {
    try {
        ScriptFile file(path);
        std::string head(bytes, '\0');
        file.Stream().read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<size_t>(file.Stream().gcount()));
        return head;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace dalmoset::sqlscript
