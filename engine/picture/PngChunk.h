#pragma once

#include <QByteArray>

class QIODevice;

// Copies the PNG read from `in` (at its start) to `out` with a chunk of the
// type `type` (four letters) holding `body` put right after its header chunk,
// where every chunk that says how its numbers are coded must stand, and any
// chunk of that type the PNG held before its picture data left out. The rest
// is copied byte for byte. False, `out` then holding part of it only, when
// `in` is not a PNG whose chunks lead to its picture data or a read or a
// write fails.
bool CopyPngWithChunk(QIODevice &in, QIODevice &out, const QByteArray &type, const QByteArray &body);

// A PNG chunk of `type` holding `body`, with its length and its CRC.
QByteArray PngChunk(const QByteArray &type, const QByteArray &body);
