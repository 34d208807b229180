#include "dump_buffer.h"

#include <cstring>
#include <ostream>
#include <stdexcept>

#include "errors.h"

namespace dalmoset::sqlscript {

// ---------------------------------------------------------------- sinks

void StreamSink::write(const char* data, size_t size) {
    out_.write(data, static_cast<std::streamsize>(size));
    if (!out_) throw FileError("Cannot write to the output stream");
}

void StreamSink::finish() {
    out_.flush();
    if (!out_) throw FileError("Cannot write to the output stream");
}

void LinesSink::write(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        char c = data[i];
        if (pendingCr_) {
            pendingCr_ = false;
            if (c == '\n') {
                lines_.push_back(std::move(partial_));
                partial_.clear();
                continue;
            }
            partial_.push_back('\r');
        }
        if (c == '\r') pendingCr_ = true;
        else partial_.push_back(c);
    }
}

void LinesSink::finish() {
    if (pendingCr_) partial_.push_back('\r');
    pendingCr_ = false;
    if (!partial_.empty()) lines_.push_back(std::move(partial_));
    partial_.clear();
}

// ---------------------------------------------------------------- writer

DumpBuffer::DumpBuffer(DumpSink& sink, size_t capacity)
    : sink_(sink), buffer_(new char[capacity]), capacity_(capacity), normalCapacity_(capacity) {}

void DumpBuffer::flush() {
    if (used_ == 0) return;
    size_t n = used_;
    used_ = 0;  // a failing sink must not see the same bytes twice
    sink_.write(buffer_.get(), n);
    flushed_ += n;
}

void DumpBuffer::finish() {
    flush();
    sink_.finish();
}

void DumpBuffer::makeRoom(size_t n) {
    flush();
    if (n > capacity_) {
        // One value larger than the block (a big BLOB): grow to hold it; the row is in memory anyway.
        buffer_.reset(new char[n]);
        capacity_ = n;
    } else if (capacity_ > normalCapacity_ && n <= normalCapacity_) {
        // Back to the normal block, so one huge value does not keep its memory for the whole run.
        buffer_.reset(new char[normalCapacity_]);
        capacity_ = normalCapacity_;
    }
}

}  // namespace dalmoset::sqlscript
