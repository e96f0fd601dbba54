// SPDX-License-Identifier: MIT
// A growable array of plain values for the log's large stores. It takes its memory straight
// from the kernel and grows by remapping, so growing never copies and untouched capacity
// costs no resident memory: the store stays close to the size of what it holds.
#pragma once

#include <QtGlobal>
#include <cstring>
#include <sys/mman.h>
#include <type_traits>
#include <utility>

template <typename T> class LogBuffer
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    LogBuffer() = default;
    LogBuffer(const LogBuffer &) = delete;
    LogBuffer &operator=(const LogBuffer &) = delete;
    // The memory moves with the values; the other buffer is left empty.
    LogBuffer &operator=(LogBuffer &&other) noexcept
    {
        if (this != &other) {
            release();
            std::swap(m_data, other.m_data);
            std::swap(m_size, other.m_size);
            std::swap(m_capacity, other.m_capacity);
        }
        return *this;
    }
    ~LogBuffer() { release(); }

    qsizetype size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T *data() const { return m_data; }
    const T &operator[](qsizetype i) const { return m_data[i]; }
    T &operator[](qsizetype i) { return m_data[i]; }
    const T &back() const { return m_data[m_size - 1]; }
    T &back() { return m_data[m_size - 1]; }
    const T *begin() const { return m_data; }
    const T *end() const { return m_data + m_size; }

    // Makes room for extra more values; false when the memory cannot be had.
    bool reserve(qsizetype extra)
    {
        const qsizetype needed = m_size + extra;
        if (needed <= m_capacity)
            return true;
        // Grow by half again so that a long run of small appends maps rarely.
        qsizetype bytes = qMax<qsizetype>(needed, m_capacity + m_capacity / 2) * sizeof(T);
        bytes = (bytes + PageSize - 1) / PageSize * PageSize;
        void *memory = m_data ? mremap(m_data, m_capacity * sizeof(T), bytes, MREMAP_MAYMOVE)
                              : mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        m_data = static_cast<T *>(memory);
        m_capacity = bytes / sizeof(T);
        return true;
    }

    // The appends below expect the room to be reserved.
    void push_back(const T &value) { m_data[m_size++] = value; }
    void append(const T *values, qsizetype count)
    {
        if (count > 0)
            std::memcpy(m_data + m_size, values, count * sizeof(T));
        m_size += count;
    }
    void truncate(qsizetype size) { m_size = qMin(size, m_size); }

    // Empties the store and gives its memory back.
    void release()
    {
        if (m_data)
            munmap(m_data, m_capacity * sizeof(T));
        m_data = nullptr;
        m_size = m_capacity = 0;
    }

private:
    static constexpr qsizetype PageSize = 4096;

    T *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};
