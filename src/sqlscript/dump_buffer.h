// The one output buffer of the dump: a large block filled in place and handed to a sink
// (file, stream or list of lines) when full, so rows cost no allocation and few system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "replacing_file.h"

namespace dalmoset::sqlscript {

class DumpSink {
public:
    virtual ~DumpSink() = default;
    // Writes all bytes or throws std::runtime_error with the system's message.
    virtual void write(const char* data, size_t size) = 0;
    // Called once when the write ends well; pending lines are completed, files closed.
    virtual void finish() {}
    // Whether the bytes written before an error are worth flushing to the target.
    virtual bool keepsPartialOutput() const { return true; }
};

// Sees a file's bytes as they are written (the history's compressed copy). Its faults are its
// own: the file is written and kept whatever becomes of the copy, so nothing here throws.
class DumpCopy {
public:
    // Destroyed without kept(): the file was not kept, and the copy is worth nothing.
    virtual ~DumpCopy() = default;
    virtual void write(const char* data, size_t size) noexcept = 0;
    // The file is complete and in place.
    virtual void kept() noexcept = 0;
};

// Replaces a file only with a complete script: see ReplacingFile. Errors name the path.
class FileSink : public DumpSink {
public:
    explicit FileSink(std::string path, std::unique_ptr<DumpCopy> copy = nullptr)
        : file_(std::move(path)), copy_(std::move(copy)) {}
    void write(const char* data, size_t size) override {
        file_.write(data, size);
        if (copy_) copy_->write(data, size);
    }
    void finish() override {
        file_.commit();
        if (copy_) copy_->kept();
    }
    bool keepsPartialOutput() const override { return false; }

private:
    ReplacingFile file_;
    std::unique_ptr<DumpCopy> copy_;
};

class StreamSink : public DumpSink {
public:
    explicit StreamSink(std::ostream& out) : out_(out) {}
    void write(const char* data, size_t size) override;
    void finish() override;

private:
    std::ostream& out_;
};

// Splits the bytes at CR LF into lines (without the line ends).
class LinesSink : public DumpSink {
public:
    explicit LinesSink(std::vector<std::string>& lines) : lines_(lines) {}
    void write(const char* data, size_t size) override;
    void finish() override;

private:
    std::vector<std::string>& lines_;
    std::string partial_;
    bool pendingCr_ = false;
};

class DumpBuffer {
public:
    // Large enough that a write costs far more copying than system call; small enough that
    // several connections' writers stay a small part of the run's memory.
    static constexpr size_t kDefaultCapacity = size_t(256) << 10;

    explicit DumpBuffer(DumpSink& sink, size_t capacity = kDefaultCapacity);
    DumpBuffer(const DumpBuffer&) = delete;
    DumpBuffer& operator=(const DumpBuffer&) = delete;

    void append(std::string_view text) {
        if (text.size() > capacity_ - used_) makeRoom(text.size());
        std::memcpy(buffer_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }
    void put(char c) {
        if (used_ == capacity_) makeRoom(1);
        buffer_[used_++] = c;
    }
    // A line of text and CR LF.
    void line(std::string_view text) {
        append(text);
        append("\r\n");
    }
    // Room for n bytes to be written in place; commit() says how many were written.
    char* reserve(size_t n) {
        if (n > capacity_ - used_) makeRoom(n);
        return buffer_.get() + used_;
    }
    void commit(size_t n) { used_ += n; }

    void flush();
    // Flushes and lets the sink complete; only after a write that ended well.
    void finish();
    uint64_t bytesWritten() const { return flushed_ + used_; }

private:
    void makeRoom(size_t n);

    DumpSink& sink_;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_;
    size_t normalCapacity_;
    size_t used_ = 0;
    uint64_t flushed_ = 0;
};

}  // namespace dalmoset::sqlscript
