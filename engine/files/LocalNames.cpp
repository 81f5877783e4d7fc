/*
 * Carries file names between raw bytes and text without loss, and joins them into paths. Decoding
 * and encoding both copy ordinary stretches as whole runs and treat only the odd bytes one at a
 * time. The other functions look for the same lone surrogates to choose between text and bytes.
 * The path builders join bytes, so an entry's own bytes never pass through QString again.
 */
#include "LocalNames.h"

#include <algorithm>

namespace {

constexpr char16_t kFirstEscape = 0xDC80; // byte 0x80
constexpr char16_t kLastEscape = 0xDCFF;  // byte 0xFF

// Also true for the low half of some ordinary pairs: U+1F480 is D83D DC80. Callers therefore have
// to step over pairs before asking.
bool IsEscape(QChar c)
{
    return c.unicode() >= kFirstEscape && c.unicode() <= kLastEscape;
}

bool IsContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at bytes[at], or 0 when none starts
// there. Valid: the shortest form, no surrogate, nothing above U+10FFFF.
qsizetype SequenceLength(QByteArrayView bytes, qsizetype at)
{
    // Reading past the end gives 0, which is no continuation byte, so a sequence cut off at the
    // end fails without checks of its own.
    const auto byte = [&](qsizetype i) { return at + i < bytes.size() ? uchar(bytes[at + i]) : uchar(0); };
    const uchar lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return IsContinuation(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const uchar second = byte(1);
        // The upper bound after 0xED keeps encoded surrogates out: ED B2 80 would decode to U+DC80
        // and look like an escape, so its three bytes are escaped one by one instead.
        const bool secondOk = lead == 0xE0   ? second >= 0xA0 && second <= 0xBF
                              : lead == 0xED ? second >= 0x80 && second <= 0x9F
                                             : IsContinuation(second);
        return secondOk && IsContinuation(byte(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const uchar second = byte(1);
        const bool secondOk = lead == 0xF0   ? second >= 0x90 && second <= 0xBF
                              : lead == 0xF4 ? second >= 0x80 && second <= 0x8F
                                             : IsContinuation(second);
        return secondOk && IsContinuation(byte(2)) && IsContinuation(byte(3)) ? 4 : 0;
    }
    return 0;
}

} // namespace

QString NameFromLocal(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    qsizetype runStart = 0; // of valid UTF-8 not yet decoded
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = SequenceLength(bytes, at);
        if (length > 0) {
            at += length;
            continue;
        }
        text += QString::fromUtf8(bytes.sliced(runStart, at - runStart));
        // A byte that fails is at least 0x80, as ASCII has length 1, so the sum stays in the
        // escape range: 0xE9 becomes U+DCE9. Only this byte is consumed, so in C3 41 the "A"
        // survives.
        text += QChar(char16_t(0xDC00 + uchar(bytes[at])));
        runStart = ++at;
    }
    text += QString::fromUtf8(bytes.sliced(runStart));
    return text;
}

QByteArray LocalPath(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype runStart = 0; // of text not yet encoded
    for (qsizetype i = 0; i < path.size(); ++i) {
        // A surrogate pair is one character of the text, never an escape.
        if (path[i].isHighSurrogate() && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!IsEscape(path[i]))
            continue;
        bytes += QStringView(path).sliced(runStart, i - runStart).toUtf8();
        bytes += char(path[i].unicode() - 0xDC00);
        runStart = i + 1;
    }
    bytes += QStringView(path).sliced(runStart).toUtf8();
    return bytes;
}

bool HasLocalBytes(const QString &path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i].isHighSurrogate() && i + 1 < path.size() && path[i + 1].isLowSurrogate())
            ++i;
        else if (IsEscape(path[i]))
            return true;
    }
    return false;
}

QString ShownName(const QString &text)
{
    if (!HasLocalBytes(text))
        return text;
    // One unit replaces one unit, so the length and the indices hold during the loop.
    QString shown = text;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i].isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate())
            ++i;
        else if (IsEscape(shown[i]))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

QString Abridged(const QString &text, int most)
{
    if (text.size() <= most)
        return text;
    const QChar ellipsis(0x2026);
    // With 300, the head gets 149 units, the tail 150 and the ellipsis 1. The adjustments below
    // only shorten the two parts.
    qsizetype head = std::max(1, most - 1) / 2;
    qsizetype tail = std::max(1, most - 1) - head;
    // Never half of a character made of two units.
    if (head > 0 && text[head - 1].isHighSurrogate())
        --head;
    qsizetype tailStart = text.size() - tail;
    if (tailStart < text.size() && text[tailStart].isLowSurrogate())
        ++tailStart;
    return text.left(head) + ellipsis + text.mid(tailStart);
}

TListedName ListedNameOf(const QString &name, bool selected)
{
    TListedName entry;
    entry.Name = ShownName(name);
    entry.Selected = selected;
    // An empty LocalName is the sign that Name alone gives the bytes; LocalEntryName and
    // NeedsLocalPath rely on it.
    if (HasLocalBytes(name))
        entry.LocalName = LocalPath(name);
    return entry;
}

QByteArray LocalEntryName(const TListedName &entry)
{
    return entry.LocalName.isEmpty() ? entry.Name.toUtf8() : entry.LocalName;
}

bool NeedsLocalPath(const QString &folder, const TListedName &entry)
{
    return !entry.LocalName.isEmpty() || HasLocalBytes(folder);
}

namespace {

QByteArray InFolder(const QString &folder, const QByteArray &name)
{
    QByteArray path = LocalPath(folder);
    // Keeps the root from becoming "//name".
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

} // namespace

QByteArray LocalEntryPath(const QString &folder, const TListedName &entry)
{
    return InFolder(folder, LocalEntryName(entry));
}

QByteArray LocalOutputPath(const TWatermarkJob &job, const TListedName &entry)
{
    QByteArray name;
    // The same condition as in OutputPath: change both together, or the text and the bytes would
    // name different files.
    if (job.NameMode == TFileNameMode::AddText && !job.NamePrefix.isEmpty())
        name = LocalPath(job.NamePrefix);
    return InFolder(job.DestinationFolder, name + LocalEntryName(entry));
}

// FileSystemPath and FromFileSystemPath differ between the systems: see
// Disk_unix.cpp and Disk_win.cpp.
