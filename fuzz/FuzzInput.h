#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What the fuzz targets share: reading choices and strings from the fuzzer's
// bytes, and stopping with a message when a property does not hold (libFuzzer
// then keeps the input that broke it).

// Reads the input front to back. Once the bytes run out every read gives 0, so
// a short input is still a whole, if dull, run.
class TFuzzBytes
{
public:
    TFuzzBytes(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    bool AtEnd() const { return m_pos >= m_size; }
    std::size_t Remaining() const { return m_size - m_pos; }

    std::uint8_t Byte() { return AtEnd() ? 0 : m_data[m_pos++]; }

    // 0 .. count-1; count must be positive.
    int Pick(int count) { return Byte() % count; }

    std::uint16_t Word()
    {
        const std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | (Byte() << 8));
    }

    std::int32_t Int32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return static_cast<std::int32_t>(v);
    }

    // One UTF-16 code unit. Most bytes stand for a character the parsers treat
    // specially or for plain ASCII, so that short inputs reach the interesting
    // branches; the byte 0xFF is followed by any code unit at all, lone
    // surrogates included.
    QChar Char()
    {
        // The last two make a surrogate pair when they come in this order.
        static constexpr char16_t kSpecial[] = u" \t\"\\'=;[]\r\n%&@$-+0x/\0\v\f\u00e9\u00df\u041a\u0131"
                                               u"\u00a0\u0085\u2028\u3000\ufeff\ufffd\u212a\xd83d\xde00";
        constexpr int kSpecialCount = sizeof(kSpecial) / sizeof(kSpecial[0]) - 1; // without the terminator
        const std::uint8_t b = Byte();
        if (b < 0x80)
            return QChar(static_cast<char16_t>(b));
        if (b == 0xFF)
            return QChar(static_cast<char16_t>(Word()));
        return QChar(kSpecial[(b - 0x80) % kSpecialCount]);
    }

    // A string of 0 .. maxLength code units.
    QString String(int maxLength)
    {
        const int length = Pick(maxLength + 1);
        QString s;
        s.reserve(length);
        for (int i = 0; i < length; ++i)
            s += Char();
        return s;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Prints what went wrong, with the strings involved, and aborts the run.
[[noreturn]] inline void FuzzFailure(const char *file, int line, const char *what, const QString &detail)
{
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
    if (!detail.isEmpty()) {
        QString shown;
        for (const QChar c : detail) {
            const char16_t u = c.unicode();
            if (u >= 0x20 && u < 0x7F && u != u'\\')
                shown += c;
            else
                shown += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        }
        std::fprintf(stderr, "  %s\n", shown.toUtf8().constData());
    }
    std::abort();
}

#define FUZZ_CHECK(condition, detail)                                                                        \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            FuzzFailure(__FILE__, __LINE__, #condition, (detail));                                           \
    } while (false)
