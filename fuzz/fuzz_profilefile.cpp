// Fuzzes the settings file: arbitrary file bytes, then a run of reads and
// writes of sections and keys drawn from the input.
//
// Input layout:
//   bytes 0-1   length n of the script (little-endian, cut to what is there)
//   bytes 2..   the script: n bytes choosing operations, names and values
//   the rest    the file's initial content
//
// Checked, besides the absence of crashes and hangs:
//   - reading agrees with itself: ValueExists, ReadString with two defaults and
//     ReadInteger with two defaults tell the same story, and a plain decimal or
//     hexadecimal value reads as that number, or as the default when it does
//     not fit in an int;
//   - a value written reads back equal, each line break in it as one blank;
//   - an integer written reads back equal;
//   - a write changes no other key: a few other keys read the same before and
//     after, and at the end every value written in the run still reads back;
//   - a write changes no other line: the bytes it takes out of the file lie
//     within one line (checked on files that are not UTF-16, where a line
//     break byte can only be a line break), so every other line keeps its bytes;
//   - once the file is removed no key is found, and writing makes a new file.

#include "FuzzInput.h"
#include "ProfileFile.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace {

constexpr int kMaxOperations = 12;
constexpr int kMaxNameLength = 12;
constexpr int kMaxValueLength = 40;

// Names the program itself uses, and a few that only differ from them in case
// or carry characters the file format gives a meaning to.
const QStringList &FixedNames()
{
    static const QStringList names = {
        QStringLiteral("Files"),       QStringLiteral("Watermark"),   QStringLiteral("File Name"),
        QStringLiteral("Origin"),      QStringLiteral("Destination"), QStringLiteral("Opacity"),
        QStringLiteral("Image"),       QStringLiteral("Text"),        QStringLiteral("Add Text"),
        QStringLiteral("Position"),    QStringLiteral("FILES"),       QStringLiteral("text"),
        QStringLiteral("a b"),         QStringLiteral("x\"y'"),       QStringLiteral("k;1"),
        QStringLiteral("a]b"),         QStringLiteral("s=t"),         QString::fromUtf8("Ключ"),
        QString::fromUtf8("Größe"),    QString::fromUtf8("\u212a"),   QString::fromUtf8("k\u00a0"),
        QString::fromUtf8("\u00a0;k"),
    };
    return names;
}

// One file per process, rewritten for every input.
const QString &SettingsFilePath()
{
    static QTemporaryDir dir;
    static const QString path = dir.path() + QStringLiteral("/settings.ini");
    return path;
}

bool IsLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// Lone surrogates have no UTF-8 form; they are not text a user can type.
QString ValidText(QString s)
{
    for (int i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            s[i] = QChar(0xFFFD);
    }
    return s;
}

// Blanks and tabs are the only space the file trims.
bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString TrimBlanks(QString s)
{
    while (!s.isEmpty() && IsBlank(s.front()))
        s.remove(0, 1);
    while (!s.isEmpty() && IsBlank(s.back()))
        s.chop(1);
    return s;
}

// A name the file can hold: one line, no blanks or tabs around it, not empty.
bool IsPlainName(const QString &name)
{
    return !name.isEmpty() && !IsBlank(name.front()) && !IsBlank(name.back()) &&
           std::none_of(name.begin(), name.end(), IsLineBreak);
}

// A section header runs from "[" to the last "]", so any plain name fits in one.
bool IsStorableSection(const QString &name)
{
    return IsPlainName(name);
}

// A key line must not read as a comment or a header, and the name ends at "=".
bool IsStorableKey(const QString &name)
{
    return IsPlainName(name) && !name.contains(u'=') && name.front() != u'[' && name.front() != u';';
}

// Whether two names may denote the same section or key under any notion of
// "regardless of case"; such pairs are not used to tell keys apart.
bool MaybeSameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0 || a.toLower() == b.toLower() ||
           a.toUpper() == b.toUpper() || a.toCaseFolded() == b.toCaseFolded();
}

bool IsUtf16(const QByteArray &content)
{
    return content.startsWith("\xFF\xFE") || content.startsWith("\xFE\xFF");
}

// Section and key names standing in the file's content, to reach existing keys.
// Lines that are not UTF-8 are read as Latin-1, near enough to the file's
// Windows-1252 to name most of their keys.
QStringList NamesInContent(const QByteArray &content)
{
    QStringList lines;
    if (IsUtf16(content)) {
        QStringDecoder decoder(content.at(0) == '\xFF' ? QStringConverter::Utf16LE
                                                       : QStringConverter::Utf16BE);
        const QString text = decoder(content.mid(2));
        lines = text.split(QRegularExpression(QStringLiteral("[\r\n]")));
    } else {
        for (const QByteArray &bytes : QByteArray(content).replace('\r', '\n').split('\n')) {
            QStringDecoder utf8(QStringConverter::Utf8);
            const QString line = utf8(bytes);
            lines << (utf8.hasError() ? QString::fromLatin1(bytes) : line);
        }
    }
    QStringList names;
    for (const QString &raw : std::as_const(lines)) {
        const QString line = TrimBlanks(raw);
        QString name;
        if (line.startsWith(u'[') && line.contains(u']'))
            name = TrimBlanks(line.mid(1, line.lastIndexOf(u']') - 1));
        else if (line.contains(u'='))
            name = TrimBlanks(line.left(line.indexOf(u'=')));
        if (IsPlainName(name) && !names.contains(name))
            names << name;
        if (names.size() == 64)
            break;
    }
    return names;
}

QString OnOneLine(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

// A value written plainly as a decimal or hexadecimal number: the number when
// it fits in an int, nothing when it does not.
struct TPlainNumber
{
    std::optional<int> Value;
};

std::optional<TPlainNumber> PlainNumber(const QString &value)
{
    static const QRegularExpression decimal(QStringLiteral("^([+-]?)([0-9]{1,18})$"));
    static const QRegularExpression hex(QStringLiteral("^([+-]?)(?:0x|\\$)([0-9A-Fa-f]{1,15})$"));
    QRegularExpressionMatch match = decimal.match(value);
    int base = 10;
    if (!match.hasMatch()) {
        match = hex.match(value);
        base = 16;
    }
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 magnitude = match.captured(2).toLongLong(nullptr, base);
    const qint64 number = match.captured(1) == QStringLiteral("-") ? -magnitude : magnitude;
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return TPlainNumber{};
    return TPlainNumber{static_cast<int>(number)};
}

// Line breaks cannot stand in a value read from the file, so these defaults
// are never a stored value.
const QString kDefaultA = QStringLiteral("\n(default a)");
const QString kDefaultB = QStringLiteral("\r(default b)");
constexpr int kIntDefaultA = -0x5EED;
constexpr int kIntDefaultB = 0x5EED;

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct TKey
{
    QString Section;
    QString Key;
};

QString Shown(const TKey &key)
{
    return QLatin1Char('[') + key.Section + QStringLiteral("] ") + key.Key;
}

class TRun
{
public:
    TRun(TFuzzBytes &script, const QStringList &pool) : m_in(script), m_pool(pool) {}

    void Go()
    {
        for (int i = 0; i < kMaxOperations && !m_in.AtEnd(); ++i) {
            switch (m_in.Pick(8)) {
            case 0:
            case 4:
                CheckRead(TKey{Name(), Name()});
                break;
            case 1:
            case 5:
                WriteString();
                break;
            case 2:
            case 6:
                WriteInteger();
                break;
            case 3:
                CheckRead(TKey{PoolName(), PoolName()});
                break;
            default:
                RemoveFile();
                break;
            }
        }
        CheckWritten();
    }

private:
    QString PoolName() { return m_pool[m_in.Pick(m_pool.size())]; }

    // Mostly a name of the pool; otherwise one made up from the script.
    QString Name()
    {
        if (m_in.Pick(4))
            return PoolName();
        return ValidText(m_in.String(kMaxNameLength));
    }

    // Reading agrees with itself; gives the value, or kDefaultA when there is none.
    QString CheckRead(const TKey &key)
    {
        const QString a = m_file.ReadString(key.Section, key.Key, kDefaultA);
        const QString b = m_file.ReadString(key.Section, key.Key, kDefaultB);
        const bool exists = m_file.ValueExists(key.Section, key.Key);
        FUZZ_CHECK(exists == (a != kDefaultA), Shown(key));
        FUZZ_CHECK(b == (exists ? a : kDefaultB), Shown(key));
        FUZZ_CHECK(!exists || std::none_of(a.begin(), a.end(), IsLineBreak),
                   Shown(key) + QLatin1Char('=') + a);

        const int intA = m_file.ReadInteger(key.Section, key.Key, kIntDefaultA);
        const int intB = m_file.ReadInteger(key.Section, key.Key, kIntDefaultB);
        FUZZ_CHECK(intA == intB || (intA == kIntDefaultA && intB == kIntDefaultB),
                   Shown(key) + QLatin1Char('=') + a);
        FUZZ_CHECK(exists || intA != intB, Shown(key));
        if (exists) {
            if (const std::optional<TPlainNumber> number = PlainNumber(a)) {
                if (number->Value)
                    FUZZ_CHECK(intA == *number->Value && intB == *number->Value,
                               Shown(key) + QLatin1Char('=') + a);
                else
                    FUZZ_CHECK(intA == kIntDefaultA && intB == kIntDefaultB,
                               Shown(key) + QLatin1Char('=') + a);
            }
        }
        return a;
    }

    // Other storable keys, to be read before and after a write.
    QList<std::pair<TKey, QString>> Others(const TKey &written)
    {
        QList<std::pair<TKey, QString>> others;
        const int count = m_in.Pick(4);
        for (int i = 0; i < count; ++i) {
            const TKey other{PoolName(), PoolName()};
            if (!IsStorableSection(other.Section) || !IsStorableKey(other.Key))
                continue;
            if (MaybeSameName(other.Section, written.Section) && MaybeSameName(other.Key, written.Key))
                continue;
            others.append({other, m_file.ReadString(other.Section, other.Key, kDefaultA)});
        }
        return others;
    }

    bool Storable(const TKey &key) const { return IsStorableSection(key.Section) && IsStorableKey(key.Key); }

    // What a write took out of the file lies within one line.
    void CheckOneLineChanged(const TKey &key, const QByteArray &before)
    {
        if (IsUtf16(before))
            return;
        const QByteArray after = FileBytes(m_file.Path());
        const qsizetype limit = std::min(before.size(), after.size());
        qsizetype head = 0;
        while (head < limit && before[head] == after[head])
            ++head;
        qsizetype tail = 0;
        while (tail < limit - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
            ++tail;
        const QByteArrayView removed = QByteArrayView(before).sliced(head, before.size() - head - tail);
        FUZZ_CHECK(!removed.contains('\r') && !removed.contains('\n'),
                   Shown(key) + QStringLiteral(" changed more than its line at byte ") +
                       QString::number(head));
    }

    void Forget(const TKey &key)
    {
        m_written.removeIf([&key](const std::pair<TKey, QString> &entry) {
            return MaybeSameName(entry.first.Section, key.Section) && MaybeSameName(entry.first.Key, key.Key);
        });
    }

    void CheckOthers(const TKey &key, const QList<std::pair<TKey, QString>> &others)
    {
        for (const auto &[other, before] : others)
            FUZZ_CHECK(m_file.ReadString(other.Section, other.Key, kDefaultA) == before,
                       Shown(key) + QStringLiteral(" changed ") + Shown(other));
    }

    // Without a file every key reads as missing, and the next write makes a new file.
    void RemoveFile()
    {
        CheckWritten();
        FUZZ_CHECK(!QFile::exists(m_file.Path()) || QFile::remove(m_file.Path()), m_file.Path());
        for (const auto &[key, value] : std::as_const(m_written))
            FUZZ_CHECK(!m_file.ValueExists(key.Section, key.Key), Shown(key));
        m_written.clear();
    }

    // Every value written so far in the run still reads back.
    void CheckWritten()
    {
        for (const auto &[key, value] : std::as_const(m_written))
            FUZZ_CHECK(m_file.ReadString(key.Section, key.Key, kDefaultA) == value,
                       Shown(key) + QStringLiteral(" is no longer ") + value);
    }

    void WriteString()
    {
        const TKey key{Name(), Name()};
        const QString value = ValidText(m_in.String(kMaxValueLength));
        const QByteArray before = FileBytes(m_file.Path());
        if (!Storable(key)) {
            // Not a name the file can hold: only that nothing breaks and no
            // other line changes. The lines it adds may regroup other keys,
            // so earlier values no longer count.
            CheckWritten();
            m_file.WriteString(key.Section, key.Key, value);
            CheckOneLineChanged(key, before);
            m_written.clear();
            return;
        }
        Forget(key);
        const QList<std::pair<TKey, QString>> others = Others(key);
        const TWriteResult result = m_file.WriteString(key.Section, key.Key, value);
        FUZZ_CHECK(result.Ok, result.Error);
        CheckOneLineChanged(key, before);
        const QString expected = OnOneLine(value);
        FUZZ_CHECK(CheckRead(key) == expected, Shown(key) + QLatin1Char('=') + value +
                                                   QStringLiteral(" read back as ") +
                                                   m_file.ReadString(key.Section, key.Key, kDefaultA));
        CheckOthers(key, others);
        m_written.append({key, expected});
    }

    void WriteInteger()
    {
        const TKey key{Name(), Name()};
        const int value = m_in.Pick(2) ? m_in.Int32() : m_in.Byte() - 128;
        const QByteArray before = FileBytes(m_file.Path());
        if (!Storable(key)) {
            CheckWritten();
            m_file.WriteInteger(key.Section, key.Key, value);
            CheckOneLineChanged(key, before);
            m_written.clear();
            return;
        }
        Forget(key);
        const QList<std::pair<TKey, QString>> others = Others(key);
        const TWriteResult result = m_file.WriteInteger(key.Section, key.Key, value);
        FUZZ_CHECK(result.Ok, result.Error);
        CheckOneLineChanged(key, before);
        FUZZ_CHECK(m_file.ReadInteger(key.Section, key.Key, kIntDefaultA) == value &&
                       m_file.ReadInteger(key.Section, key.Key, kIntDefaultB) == value,
                   Shown(key) + QLatin1Char('=') + QString::number(value) + QStringLiteral(" read back as ") +
                       m_file.ReadString(key.Section, key.Key, kDefaultA));
        CheckOthers(key, others);
        m_written.append({key, CheckRead(key)});
    }

    TFuzzBytes &m_in;
    const QStringList &m_pool;
    TProfileFile m_file{SettingsFilePath()};
    QList<std::pair<TKey, QString>> m_written; // values written in this run, as they must read back
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TFuzzBytes header(data, size);
    const std::size_t scriptLength = std::min<std::size_t>(header.Word(), header.Remaining());
    const std::size_t contentStart = std::min<std::size_t>(2, size) + scriptLength;
    const QByteArray content(reinterpret_cast<const char *>(data) + contentStart,
                             static_cast<qsizetype>(size - contentStart));

    QFile file(SettingsFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        FuzzFailure(__FILE__, __LINE__, "cannot prepare the settings file", SettingsFilePath());
    file.close();

    QStringList pool = FixedNames() + NamesInContent(content);
    TFuzzBytes script(data + std::min<std::size_t>(2, size), scriptLength);
    TRun(script, pool).Go();
    return 0;
}
