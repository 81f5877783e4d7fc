#include "ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <climits>
#include <optional>

namespace {

// ---------------------------------------------------------------------------
// Bytes and text

enum class TEncoding { Utf8, Utf16LE, Utf16BE };

struct TDocument
{
    QString Text;
    TEncoding Encoding = TEncoding::Utf8;
    bool Utf8Bom = false;
};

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

// The decoders keep a byte-order mark inside the text as a character: only the
// one at the very start of the file, handled here, is a mark.
constexpr auto kDecodeFlags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

TDocument Decode(const QByteArray &bytes)
{
    TDocument document;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        document.Encoding = bytes.at(0) == '\xFF' ? TEncoding::Utf16LE : TEncoding::Utf16BE;
        QStringDecoder decoder(document.Encoding == TEncoding::Utf16LE ? QStringConverter::Utf16LE
                                                                       : QStringConverter::Utf16BE,
                               kDecodeFlags);
        document.Text = decoder(QByteArrayView(bytes).sliced(2));
        return document;
    }

    QByteArrayView body(bytes);
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        document.Utf8Bom = true;
        body = body.sliced(3);
    }
    QStringDecoder utf8(QStringConverter::Utf8, kDecodeFlags);
    document.Text = utf8(body);
    // Not UTF-8: an older file written in the Windows code page.
    if (utf8.hasError())
        document.Text = DecodeWindows1252(body);
    return document;
}

QByteArray Encode(const TDocument &document)
{
    switch (document.Encoding) {
    case TEncoding::Utf16LE: {
        QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        return QByteArray("\xFF\xFE", 2) + QByteArray(encoder(document.Text));
    }
    case TEncoding::Utf16BE: {
        QStringEncoder encoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
        return QByteArray("\xFE\xFF", 2) + QByteArray(encoder(document.Text));
    }
    case TEncoding::Utf8:
        break;
    }
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QByteArray text = encoder(document.Text);
    return document.Utf8Bom ? QByteArray("\xEF\xBB\xBF") + text : text;
}

// The file's bytes: empty when there is no file, nothing when something is at
// the path that cannot be read as a file (a folder, a pipe, no permission).
std::optional<QByteArray> ReadBytes(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QByteArray();
    if (!info.isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

TDocument Load(const QString &path)
{
    return Decode(ReadBytes(path).value_or(QByteArray()));
}

// ---------------------------------------------------------------------------
// Lines

bool IsLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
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
    return OnOneLine(name).trimmed();
}

bool SameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first line ending of the text; the platform's when it has none.
QString LineEndingOf(QStringView text)
{
    const auto found = std::find_if(text.begin(), text.end(), IsLineBreak);
    if (found == text.end()) {
#ifdef Q_OS_WIN
        return QStringLiteral("\r\n");
#else
        return QStringLiteral("\n");
#endif
    }
    if (*found == u'\r')
        return found + 1 != text.end() && found[1] == u'\n' ? QStringLiteral("\r\n") : QStringLiteral("\r");
    return QStringLiteral("\n");
}

enum class TLineKind { Ignored, Section, Key };

// One line of the text, as positions in it.
struct TLine
{
    qsizetype Start = 0; // first character
    qsizetype End = 0;   // past the last character, before the line ending
    qsizetype Next = 0;  // first character of the next line
    TLineKind Kind = TLineKind::Ignored;
    QStringView Name;  // of the section or key, trimmed
    QStringView Value; // of the key, trimmed, quotes still on
};

TLine ReadLine(QStringView text, qsizetype start)
{
    TLine line;
    line.Start = start;
    line.End = std::find_if(text.begin() + start, text.end(), IsLineBreak) - text.begin();
    line.Next = line.End;
    if (line.Next < text.size()) {
        const bool crLf =
            text[line.Next] == u'\r' && line.Next + 1 < text.size() && text[line.Next + 1] == u'\n';
        line.Next += crLf ? 2 : 1;
    }

    const QStringView content = text.sliced(start, line.End - start).trimmed();
    if (content.isEmpty() || content.front() == u';')
        return line;
    if (content.front() == u'[') {
        const qsizetype close = content.lastIndexOf(u']');
        if (close > 0) {
            line.Kind = TLineKind::Section;
            line.Name = content.sliced(1, close - 1).trimmed();
            return line;
        }
        // "[" without "]" is no header; it may still be a key.
    }
    const qsizetype equals = content.indexOf(u'=');
    if (equals >= 0) {
        line.Kind = TLineKind::Key;
        line.Name = content.first(equals).trimmed();
        line.Value = content.sliced(equals + 1).trimmed();
    }
    return line;
}

// Where a key is, or would go, in the text.
struct TLocation
{
    bool SectionFound = false;
    std::optional<TLine> Key; // the key's line in the first matching section
    TLine Last;               // the section's last key line, or its header when it has no keys
};

TLocation Locate(QStringView text, QStringView section, QStringView key)
{
    TLocation location;
    for (qsizetype start = 0; start < text.size();) {
        const TLine line = ReadLine(text, start);
        start = line.Next;
        if (line.Kind == TLineKind::Section) {
            if (location.SectionFound)
                break; // the first matching section ends here
            if (SameName(line.Name, section)) {
                location.SectionFound = true;
                location.Last = line;
            }
        } else if (line.Kind == TLineKind::Key && location.SectionFound) {
            location.Last = line;
            if (SameName(line.Name, key)) {
                location.Key = line;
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
    return c.isSpace() || c == u'"' || c == u'\'';
}

// The value as it goes into the file: reading trims blanks and drops a pair of
// surrounding quotes, so a value that starts or ends with either is put inside
// one pair of double quotes to come back as it was.
QString StoredValue(const QString &value)
{
    const QString line = OnOneLine(value);
    if (!line.isEmpty() &&
        (TrimmedOrUnquotedOnReading(line.front()) || TrimmedOrUnquotedOnReading(line.back())))
        return u'"' + line + u'"';
    return line;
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
    const TDocument document = Load(m_path);
    const TLocation location = Locate(document.Text, NameOf(section), NameOf(key));
    return location.Key ? Unquoted(location.Key->Value).toString() : defaultValue;
}

bool TProfileFile::ValueExists(const QString &section, const QString &key) const
{
    const TDocument document = Load(m_path);
    return Locate(document.Text, NameOf(section), NameOf(key)).Key.has_value();
}

int TProfileFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const TDocument document = Load(m_path);
    const TLocation location = Locate(document.Text, NameOf(section), NameOf(key));
    if (!location.Key)
        return defaultValue;
    return ParseInteger(Unquoted(location.Key->Value)).value_or(defaultValue);
}

TWriteResult TProfileFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const TWriteResult failed{false,
                              QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(m_path))};

    // A file that is there but cannot be read is not replaced by one holding
    // only this key.
    const std::optional<QByteArray> bytes = ReadBytes(m_path);
    if (!bytes)
        return failed;
    TDocument document = Decode(*bytes);
    const QStringView text = document.Text;

    const QString sectionName = NameOf(section);
    const QString keyName = NameOf(key);
    const QString stored = StoredValue(value);
    const QString lineEnding = LineEndingOf(text);
    const TLocation location = Locate(text, sectionName, keyName);

    QString updated;
    updated.reserve(text.size() + sectionName.size() + keyName.size() + stored.size() + 8);
    if (location.Key) {
        // The key's line, in the file's spelling of the name; its line ending stays.
        updated += text.first(location.Key->Start);
        updated += location.Key->Name;
        updated += u'=';
        updated += stored;
        updated += text.sliced(location.Key->End);
    } else if (location.SectionFound) {
        const qsizetype at = location.Last.Next;
        updated += text.first(at);
        if (location.Last.End == at) // the file's last line, without a line ending
            updated += lineEnding;
        updated += keyName + u'=' + stored + lineEnding;
        updated += text.sliced(at);
    } else {
        updated += text;
        if (!text.isEmpty() && !IsLineBreak(text.back()))
            updated += lineEnding;
        updated += u'[' + sectionName + u']' + lineEnding;
        updated += keyName + u'=' + stored + lineEnding;
    }
    document.Text = updated;

    // The new content goes to a temporary file in the same folder, which then
    // takes the settings file's place.
    const QByteArray content = Encode(document);
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return failed;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return failed;
    }
    if (!file.commit())
        return failed;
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
