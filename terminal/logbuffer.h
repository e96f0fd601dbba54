// SPDX-License-Identifier: MIT
// A growable array of plain values for the log's large stores. It takes its memory straight
// from the kernel and grows by remapping, so growing never copies and untouched capacity
// costs no resident memory: the store stays close to the size of what it holds.
#pragma once

#include <QtGlobal>
#include <cstring>
#include <sys/mman.h>
#include <type_traits>

template <typename T> class LogBuffer
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    LogBuffer() = default;
    LogBuffer(const LogBuffer &) = delete;
    LogBuffer &operator=(const LogBuffer &) = delete;
    ~LogBuffer() { Release(); }

    qsizetype size() const { return Size; }
    bool empty() const { return Size == 0; }
    const T *data() const { return Data; }
    const T &operator[](qsizetype i) const { return Data[i]; }
    T &operator[](qsizetype i) { return Data[i]; }
    const T &back() const { return Data[Size - 1]; }
    T &back() { return Data[Size - 1]; }
    const T *begin() const { return Data; }
    const T *end() const { return Data + Size; }

    // Makes room for extra more values; false when the memory cannot be had.
    bool Reserve(qsizetype extra)
    {
        const qsizetype needed = Size + extra;
        if (needed <= Capacity)
            return true;
        // Grow by half again so that a long run of small appends maps rarely.
        qsizetype bytes = qMax<qsizetype>(needed, Capacity + Capacity / 2) * sizeof(T);
        bytes = (bytes + PageSize - 1) / PageSize * PageSize;
        void *memory =
            Data ? mremap(Data, Capacity * sizeof(T), bytes, MREMAP_MAYMOVE)
                 : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        Data = static_cast<T *>(memory);
        Capacity = bytes / sizeof(T);
        return true;
    }

    // The appends below expect the room to be reserved.
    void push_back(const T &value) { Data[Size++] = value; }
    void Append(const T *values, qsizetype count)
    {
        if (count > 0)
            std::memcpy(Data + Size, values, count * sizeof(T));
        Size += count;
    }
    void Truncate(qsizetype size) { Size = qMin(size, Size); }

    // Empties the store and gives its memory back.
    void Release()
    {
        if (Data)
            munmap(Data, Capacity * sizeof(T));
        Data = nullptr;
        Size = Capacity = 0;
    }

private:
    static constexpr qsizetype PageSize = 4096;

    T *Data = nullptr;
    qsizetype Size = 0;
    qsizetype Capacity = 0;
};
