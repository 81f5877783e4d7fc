#include "ProfileFile.h"

#include "LockedFile.h"

#include <QDir>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <optional>

namespace {

// ---------------------------------------------------------------------------
// Bytes and text

enum class TEncoding { Utf8, Utf16LE, Utf16BE };

// Windows-1252 for the bytes 0x80 to 0x9F; the rest of the code page is
// Latin-1. The five bytes the code page leaves undefined become the control
// characters of the same number, as Windows itself maps them.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString DecodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        *out++ = QChar(code >= 0x80 && code < 0xA0 ? kWindows1252High[code - 0x80] : char16_t(code));
    }
    return text;
}

// Each line is decoded on its own: a byte-order mark inside the text is a
// character, not a mark to drop (the one at the very start of the file is
// handled apart).
constexpr auto kDecodeFlags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

// The file's bytes, read as lines. A UTF-16 file (known by its byte-order mark)
// is made of two-byte units; any other file of one-byte units, each line of
// which is decoded on its own, as UTF-8 when it is valid UTF-8 and as
// Windows-1252 when not. The characters that give a line its shape (CR, LF,
// blank, tab, "[", "]", "=", ";") are ASCII and so the same unit in every one
// of these encodings: lines are found on the units, and only the lines that
// matter are decoded. A change is made by splicing encoded text between the
// bytes of two unit positions, so every byte outside it stays.
class TDocument
{
public:
    explicit TDocument(QByteArray bytes) : m_bytes(std::move(bytes))
    {
        if (m_bytes.startsWith("\xFF\xFE") || m_bytes.startsWith("\xFE\xFF")) {
            m_encoding = m_bytes.at(0) == '\xFF' ? TEncoding::Utf16LE : TEncoding::Utf16BE;
            m_bodyStart = 2;
            // A last odd byte is no unit; it stays where it is, after every unit.
            const qsizetype count = (m_bytes.size() - m_bodyStart) / 2;
            m_units.resize(count);
            const uchar *data = reinterpret_cast<const uchar *>(m_bytes.constData()) + m_bodyStart;
            QChar *out = m_units.data();
            for (qsizetype i = 0; i < count; ++i, data += 2)
                out[i] = QChar(m_encoding == TEncoding::Utf16LE ? qFromLittleEndian<quint16>(data)
                                                                : qFromBigEndian<quint16>(data));
            return;
        }
        if (m_bytes.startsWith("\xEF\xBB\xBF"))
            m_bodyStart = 3;
        m_units = QString::fromLatin1(QByteArrayView(m_bytes).sliced(m_bodyStart));
    }

    const QByteArray &Bytes() const { return m_bytes; }
    // One QChar per unit: a byte (0 to 255) or a UTF-16 code unit.
    QStringView Units() const { return m_units; }
    qsizetype ByteOffset(qsizetype unit) const { return m_bodyStart + unit * UnitSize(); }

    // The text of units [from, to) of one line.
    QString Decode(qsizetype from, qsizetype to) const
    {
        if (m_encoding != TEncoding::Utf8)
            return m_units.sliced(from, to - from);
        const QByteArrayView bytes = QByteArrayView(m_bytes).sliced(ByteOffset(from), to - from);
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
            return QString::fromLatin1(bytes);
        QStringDecoder utf8(QStringConverter::Utf8, kDecodeFlags);
        QString text = utf8(bytes);
        return utf8.hasError() ? DecodeWindows1252(bytes) : text;
    }

    // `text` as the file's encoding writes it: UTF-16 in a UTF-16 file, UTF-8
    // in every other.
    QByteArray Encode(QStringView text) const
    {
        const auto encoding = m_encoding == TEncoding::Utf16LE   ? QStringConverter::Utf16LE
                              : m_encoding == TEncoding::Utf16BE ? QStringConverter::Utf16BE
                                                                 : QStringConverter::Utf8;
        QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
        return encoder(text);
    }

    // The file with units [from, to) replaced by `text`.
    QByteArray Spliced(qsizetype from, qsizetype to, QStringView text) const
    {
        const QByteArray middle = Encode(text);
        const qsizetype head = ByteOffset(from), tail = ByteOffset(to);
        QByteArray out;
        out.reserve(m_bytes.size() - (tail - head) + middle.size());
        out += QByteArrayView(m_bytes).first(head);
        out += middle;
        out += QByteArrayView(m_bytes).sliced(tail);
        return out;
    }

private:
    qsizetype UnitSize() const { return m_encoding == TEncoding::Utf8 ? 1 : 2; }

    QByteArray m_bytes;
    TEncoding m_encoding = TEncoding::Utf8;
    qsizetype m_bodyStart = 0; // after the byte-order mark
    QString m_units;
};

// ---------------------------------------------------------------------------
// Lines

bool IsLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// The only space there is around names and values.
bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView TrimBlanks(QStringView text)
{
    while (!text.isEmpty() && IsBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && IsBlank(text.back()))
        text.chop(1);
    return text;
}

// Each line break (CR LF, CR or LF) replaced by one blank.
QString OnOneLine(const QString &text)
{
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(u'\r', u' ');
    line.replace(u'\n', u' ');
    return line;
}

QString NameOf(const QString &name)
{
    return TrimBlanks(OnOneLine(name)).toString();
}

bool SameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first line ending of the text; the platform's when it has none.
QString LineEndingOf(QStringView text)
{
    const auto found = std::find_if(text.begin(), text.end(), IsLineBreak);
    if (found == text.end())
        return PlatformLineEnding();
    if (*found == u'\r')
        return found + 1 != text.end() && found[1] == u'\n' ? QStringLiteral("\r\n") : QStringLiteral("\r");
    return QStringLiteral("\n");
}

enum class TLineKind { Ignored, Section, Key };

// One line of the file: where it is (in units) and what it says.
struct TLine
{
    qsizetype Start = 0; // first unit
    qsizetype End = 0;   // past the last unit, before the line ending
    qsizetype Next = 0;  // first unit of the next line
    TLineKind Kind = TLineKind::Ignored;
    QString Name;  // of the section or key, trimmed
    QString Value; // of the key, trimmed, quotes still on
};

// Reads the line at `start`. Key lines are only decoded when `keysWanted`;
// otherwise a line that is not a section header comes back as ignored.
TLine ReadLine(const TDocument &document, qsizetype start, bool keysWanted)
{
    const QStringView units = document.Units();
    TLine line;
    line.Start = start;
    line.End = std::find_if(units.begin() + start, units.end(), IsLineBreak) - units.begin();
    line.Next = line.End;
    if (line.Next < units.size()) {
        const bool crLf =
            units[line.Next] == u'\r' && line.Next + 1 < units.size() && units[line.Next + 1] == u'\n';
        line.Next += crLf ? 2 : 1;
    }

    // The line's shape, from its units: only headers and keys are decoded.
    const QStringView raw = TrimBlanks(units.sliced(start, line.End - start));
    if (raw.isEmpty() || raw.front() == u';')
        return line;
    const bool header = raw.front() == u'[' && raw.lastIndexOf(u']') > 0;
    if (!header && (!keysWanted || !raw.contains(u'=')))
        return line;

    const QString text = document.Decode(line.Start, line.End);
    const QStringView content = TrimBlanks(text);
    if (header) {
        line.Kind = TLineKind::Section;
        line.Name = TrimBlanks(content.sliced(1, content.lastIndexOf(u']') - 1)).toString();
        return line;
    }
    // A "[" without "]" is no header; the line may still be a key.
    const qsizetype equals = content.indexOf(u'=');
    line.Kind = TLineKind::Key;
    line.Name = TrimBlanks(content.first(equals)).toString();
    line.Value = TrimBlanks(content.sliced(equals + 1)).toString();
    return line;
}

// Where a key is, or would go, in the file.
struct TLocation
{
    bool SectionFound = false;
    std::optional<TLine> Key; // the key's line in the first matching section
    TLine Last;               // the section's last key line, or its header when it has no keys
};

TLocation Locate(const TDocument &document, QStringView section, QStringView key)
{
    TLocation location;
    const qsizetype size = document.Units().size();
    for (qsizetype start = 0; start < size;) {
        TLine line = ReadLine(document, start, location.SectionFound);
        start = line.Next;
        if (line.Kind == TLineKind::Section) {
            if (location.SectionFound)
                break; // the first matching section ends here
            if (SameName(line.Name, section)) {
                location.SectionFound = true;
                location.Last = std::move(line);
            }
        } else if (line.Kind == TLineKind::Key && location.SectionFound) {
            const bool found = SameName(line.Name, key);
            location.Last = std::move(line);
            if (found) {
                location.Key = location.Last;
                break;
            }
        }
    }
    return location;
}

QStringView Unquoted(QStringView value)
{
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == u'"' || value.front() == u'\''))
        return value.sliced(1, value.size() - 2);
    return value;
}

bool TrimmedOrUnquotedOnReading(QChar c)
{
    return IsBlank(c) || c == u'"' || c == u'\'';
}

// The value as it goes into the file: reading trims blanks and tabs and drops a
// pair of surrounding quotes, so a value that starts or ends with either is put
// inside one pair of double quotes to come back as it was.
QString StoredValue(const QString &value)
{
    const QString line = OnOneLine(value);
    if (!line.isEmpty() &&
        (TrimmedOrUnquotedOnReading(line.front()) || TrimmedOrUnquotedOnReading(line.back())))
        return u'"' + line + u'"';
    return line;
}

// The file's content; empty when there is none, nothing when what is there
// cannot be read as a file (a folder, a pipe, no permission).
std::optional<QByteArray> ReadContent(const QString &path)
{
    const TLockedFile file(path, TLockedFile::TAccess::Read);
    return file.ReadAll();
}

TDocument Load(const QString &path)
{
    return TDocument(ReadContent(path).value_or(QByteArray()));
}

std::optional<int> ParseInteger(QStringView text)
{
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    int base = 10;
    if (text.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        text = text.sliced(2);
    } else if (text.startsWith(u'$')) {
        base = 16;
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;

    constexpr qint64 kLargestMagnitude = qint64(INT_MAX) + 1;
    qint64 magnitude = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (base == 16 && u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (base == 16 && u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > kLargestMagnitude)
            return std::nullopt;
    }
    const qint64 number = negative ? -magnitude : magnitude;
    if (number > INT_MAX)
        return std::nullopt;
    return static_cast<int>(number);
}

} // namespace

TProfileFile::TProfileFile(const QString &path) : m_path(path) {}

QString TProfileFile::ReadString(const QString &section, const QString &key,
                                 const QString &defaultValue) const
{
    const TLocation location = Locate(Load(m_path), NameOf(section), NameOf(key));
    return location.Key ? Unquoted(location.Key->Value).toString() : defaultValue;
}

bool TProfileFile::ValueExists(const QString &section, const QString &key) const
{
    return Locate(Load(m_path), NameOf(section), NameOf(key)).Key.has_value();
}

int TProfileFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const TLocation location = Locate(Load(m_path), NameOf(section), NameOf(key));
    if (!location.Key)
        return defaultValue;
    return ParseInteger(Unquoted(location.Key->Value)).value_or(defaultValue);
}

TWriteResult TProfileFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QString failed = QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(m_path));

    // The file stays locked from the read to the write, so that another
    // program's write cannot fall between them and be lost.
    TLockedFile file(m_path, TLockedFile::TAccess::Write);
    if (file.State() == TLockedFile::TState::Busy)
        return {false, failed + QStringLiteral(": another program kept it open for too long.")};
    // A file that is there but cannot be read is not replaced by one holding
    // only this key.
    const std::optional<QByteArray> bytes = file.ReadAll();
    if (!bytes)
        return {false, failed};
    const TDocument document(*bytes);
    const QStringView units = document.Units();

    const QString sectionName = NameOf(section);
    const QString keyName = NameOf(key);
    const QString stored = StoredValue(value);
    const QString lineEnding = LineEndingOf(units);
    const TLocation location = Locate(document, sectionName, keyName);

    QByteArray content;
    if (location.Key) {
        // The key's line, in the file's spelling of the name; its line ending stays.
        content =
            document.Spliced(location.Key->Start, location.Key->End, location.Key->Name + u'=' + stored);
    } else if (location.SectionFound) {
        const qsizetype at = location.Last.Next;
        QString lines;
        if (location.Last.End == at) // the file's last line, without a line ending
            lines += lineEnding;
        lines += keyName + u'=' + stored + lineEnding;
        content = document.Spliced(at, at, lines);
    } else {
        QString lines;
        if (!units.isEmpty() && !IsLineBreak(units.back()))
            lines += lineEnding;
        lines += u'[' + sectionName + u']' + lineEnding;
        lines += keyName + u'=' + stored + lineEnding;
        content = document.Spliced(units.size(), units.size(), lines);
    }

    if (!file.Replace(*bytes, content))
        return {false, failed};
    return {};
}

TWriteResult TProfileFile::WriteInteger(const QString &section, const QString &key, int value)
{
    return WriteString(section, key, QString::number(value));
}

QString SettingsPath(const QString &executablePath)
{
    const qsizetype nameStart =
        std::max(executablePath.lastIndexOf(u'/'), executablePath.lastIndexOf(u'\\')) + 1;
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    // A dot in a folder name is no extension, and neither is the dot that starts
    // a hidden file's name.
    const qsizetype stemEnd = dot > nameStart ? dot : executablePath.size();
    return executablePath.left(stemEnd) + QStringLiteral(".ini");
}
