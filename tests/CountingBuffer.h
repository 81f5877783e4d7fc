#pragma once

// A random-access device over bytes in memory that counts what is read from
// it, to show how little of a file a header reader takes. Shared by the
// orientation test and its fuzz target.

#include <QBuffer>

class TCountingBuffer : public QBuffer
{
public:
    using QBuffer::QBuffer;
    qint64 BytesRead = 0;
    int Reads = 0; // calls that reached the bytes; open Unbuffered to count each read asked for

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = QBuffer::readData(data, maxSize);
        ++Reads;
        if (n > 0)
            BytesRead += n;
        return n;
    }
};
