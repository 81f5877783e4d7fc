#include "CommandForm.h"

#include "CommandLine.h"
#include "Orientation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cmath>

namespace {

using TFormat = TPictureProbe::TFormat;

// Whether the tools read a file of this name (its extension in lower case) as
// a TGA picture: they know one by its extension only, having no magic number
// to go by.
bool ReadAsTga(const QString &suffix)
{
    return suffix == QLatin1String("tga") || suffix == QLatin1String("icb") ||
           suffix == QLatin1String("vda") || suffix == QLatin1String("vst");
}

// What comes before the source: the frames read take it from there, and
// the writer brings them down to their palettes so.
QString Dither(const TCommandForm &form)
{
    return form.NoDither ? QStringLiteral("+dither ") : QString();
}

// What comes right after the source, before the mark is placed.
QString SourceFixes(const TCommandForm &form)
{
    QString fixes;
    if (form.Turn)
        fixes += QStringLiteral(" -auto-orient +repage");
    else if (form.Repage)
        fixes += QStringLiteral(" +repage");
    if (!form.PhotoProfile.isEmpty())
        fixes += QStringLiteral(" -profile ") + QuoteArgument(form.PhotoProfile);
    if (!form.SrgbProfile.isEmpty())
        fixes += QStringLiteral(" -profile ") + QuoteArgument(form.SrgbProfile);
    if (form.ToSrgb)
        fixes += QStringLiteral(" -colorspace sRGB");
    if (form.DropProfile)
        fixes += QStringLiteral(" +profile icc");
    if (form.Bilevel)
        fixes += QStringLiteral(" -type TrueColor -depth 8");
    if (form.Depth16)
        fixes += QStringLiteral(" -depth 16");
    return fixes;
}

// What comes just before the output, and the output itself.
QString OutputPart(const TCommandForm &form, const QString &output)
{
    QString part;
    if (form.Bilevel)
        part += QStringLiteral(" -compress LZW");
    if (form.Progressive)
        part += QStringLiteral(" -interlace JPEG");
    // The tools would say the numbers are sRGB's; the cICP chunk put back
    // says what they are.
    if (form.Hdr() != TCommandForm::THdr::None)
        part += QStringLiteral(" -define png:exclude-chunk=gAMA,cHRM,sRGB");
    // Asked for floating-point samples, the tools would also write a
    // predictor tag that an uncompressed TIFF cannot hold, and fail.
    if (form.KeepFloat)
        part += QStringLiteral(" -define quantum:format=floating-point -define tiff:predictor=0");
    const QString prefix = form.OutputFormat.isEmpty() ? QString() : form.OutputFormat + QLatin1Char(':');
    return part + QLatin1Char(' ') + QuoteArgument(prefix + output);
}

// A path inside a quoted string of a drawing primitive: a backslash before each
// backslash and quote.
QString DrawPath(const QString &path)
{
    QString out;
    out.reserve(path.size() + 4);
    for (const QChar c : path) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// The mark scaled into a sized fit's box, its proportions kept; nothing for
// the mark at its own size.
QString Resize(const TMarkFit &fit)
{
    return fit.IsSized() ? QStringLiteral(" -resize ") + QString::number(fit.Width) + QLatin1Char('x') +
                               QString::number(fit.Height)
                         : QString();
}

// The picture mark as it is, or in brackets scaled into the fit's box.
QString SizedPicture(const QString &picture, const TMarkFit &fit)
{
    return fit.IsSized() ? QStringLiteral("( ") + QuoteArgument(picture) + Resize(fit) + QStringLiteral(" )")
                         : QuoteArgument(picture);
}

// The gamma sRGB's tone curve comes near, and how far another's may differ
// from it (as a share) and still count as the same.
constexpr double kSrgbGamma = 2.2;
constexpr double kSameGamma = 0.05;

// Every pixel clear or solid, as GIF has them, before the tools optimise an
// animation: left half-transparent, the optimiser takes some for solid on
// one frame and for clear on the next.
const QString kClearOrSolid = QStringLiteral(" -channel A -threshold 50% +channel");

// The mark's own shape, solid: its pixels of half their opacity or more made
// opaque, the rest clear. Put under the marked picture, it shows only where
// the picture is clear.
QString SolidPicture(const QString &picture, const TMarkFit &fit)
{
    return QStringLiteral("( ") + QuoteArgument(picture) + Resize(fit) +
           QStringLiteral(" -channel A -threshold 50% +channel )");
}

// The same for the text: drawn again, in black, on a clear copy of the first
// picture (of the same size as each frame); a fitted text as a picture of
// its own, placed as the text is.
QString SolidText(const QString &text, const TMarkFit &fit)
{
    if (!fit.IsNone()) {
        QString solid = FittedTextPicture(QStringLiteral("black"), text, fit);
        return solid.insert(solid.size() - 2, QStringLiteral(" -channel A -threshold 50% +channel"));
    }
    return QStringLiteral("( -clone 0 -alpha transparent -fill black -annotate +0+0 ") + QuoteArgument(text) +
           QStringLiteral(" -channel A -threshold 50% +channel )");
}

// The mark as the tools read it: on a photo of a wide-gamut or linear
// profile, given the sRGB profile it is drawn in and turned into the
// profile the tools read from the photo itself (`encode`: then raised to
// the gamma the blend is made in).
QString MarkArgument(const TCommandForm &form, const QString &picture, const QString &source,
                     const TMarkFit &fit, const QString &encode = QString())
{
    if (form.MarkProfile.isEmpty())
        return SizedPicture(picture, fit);
    // The photo is read a second time for its profile; a JPEG decoder asked
    // for a small size decodes it at an eighth of its size, much faster.
    return QStringLiteral("( ") + QuoteArgument(picture) + Resize(fit) + QStringLiteral(" -profile ") +
           QuoteArgument(form.MarkProfile) + QStringLiteral(" -define jpeg:size=16x16 -profile ") +
           QuoteArgument(source) + encode + QStringLiteral(" )");
}

// The picture mark dissolved into the one picture on the list, blended in
// numbers of sRGB's gamma (BlendGamma): a copy of the photo and the mark
// raised to it, the mark dissolved in, the copy brought back; then the copy
// laid on the photo only where the mark has pixels that are not clear (a
// mask of the mark's shape, placed as the mark is), so that the photo's
// other pixels keep their numbers exactly rather than the rounding of the
// way there and back.
QString EncodedBlend(const TCommandForm &form, const QString &picture, const QString &source,
                     const TMarkFit &fit, const QString &place, const QString &opacity)
{
    const double ratio = kSrgbGamma / form.BlendGamma;
    const QString encode = QStringLiteral(" -gamma ") + QString::number(ratio, 'f', 6);
    const QString decode = QStringLiteral(" -gamma ") + QString::number(1 / ratio, 'f', 6);
    // The size asked of a JPEG decoder for the photo's profile would shrink a
    // JPEG mark read after it: it goes first.
    return QStringLiteral(" ( -clone 0") + encode + QLatin1Char(' ') +
           MarkArgument(form, picture, source, fit, encode) + QStringLiteral(" +define jpeg:size") + place +
           QStringLiteral(" -compose dissolve -define compose:args=") + opacity +
           QStringLiteral(" -composite") + decode + QStringLiteral(" ) ( -clone 0 -alpha transparent ") +
           SizedPicture(picture, fit) + place +
           QStringLiteral(" -compose over -composite -alpha extract -threshold 0 )"
                          " -geometry +0+0 -compose over -composite");
}

// The text's colour: black at 40 %. Black is black in every RGB profile, but
// 40 % of it leaves 60 % of an sRGB number, which is 0.6^(2.2 / gamma) of a
// number of a tone curve of that gamma (0.32 of linear light).
QString TextFill(const TCommandForm &form)
{
    if (form.TextGamma <= 0)
        return kTextFill;
    const double opacity = 1 - std::pow(0.6, kSrgbGamma / form.TextGamma);
    return QStringLiteral("rgba(0,0,0,") + QString::number(opacity, 'f', 3) + QLatin1Char(')');
}

// ---- PNGs coded for HDR screens.

using THdr = TCommandForm::THdr;

// The cICP chunk's numbers for the primaries of Rec.709 (sRGB's) and Rec.2020.
constexpr char kCicpRec709 = 1, kCicpRec2020 = 9;

// The transfer function of a still PNG coded for HDR screens in a way the
// program marks: RGB numbers of full range, primaries of Rec.709 or
// Rec.2020. None for every other picture.
THdr HdrOf(const TPictureProbe &probe)
{
    const QByteArray &coding = probe.PngCoding;
    if (probe.Format != TFormat::Png || !probe.HdrTransfer || probe.ManyFrames || coding.size() != 4)
        return THdr::None;
    if ((coding[0] != kCicpRec709 && coding[0] != kCicpRec2020) || coding[2] != 0 || coding[3] != 1)
        return THdr::None;
    return coding[1] == 18 ? THdr::Hlg : THdr::Pq;
}

} // namespace

TCommandForm::THdr TCommandForm::Hdr() const
{
    if (PngCoding.size() != 4)
        return THdr::None;
    return PngCoding[1] == 18 ? THdr::Hlg : THdr::Pq;
}

bool TCommandForm::HdrRec2020() const
{
    return PngCoding.size() == 4 && PngCoding[0] == kCicpRec2020;
}

namespace {

// The HLG transfer function's numbers, and PQ's.
constexpr double kHlgA = 0.17883277, kHlgB = 0.28466892, kHlgC = 0.55991073;
constexpr double kPqM1 = 0.1593017578125, kPqM2 = 78.84375, kPqC1 = 0.8359375, kPqC2 = 18.8515625,
                 kPqC3 = 18.6875;
// The HLG signal and the PQ light (of PQ's 10,000 cd/m²) at which paper white
// stands in pictures of both codings: sRGB's white is put there.
constexpr double kHlgPaperWhite = 0.75;
constexpr double kPqPaperWhite = 203.0 / 10000;

// sRGB's primaries in Rec.2020's, both in linear light (white stays white).
const QString kSrgbToRec2020 = QStringLiteral(
    "0.6274039 0.3292830 0.0433131 0.0690973 0.9195404 0.0113623 0.0163914 0.0880133 0.8955953");

QString Number(double value)
{
    return QString::number(value, 'g', 10);
}

// The HLG picture's light (0 to 1) of a signal.
double HlgLight(double signal)
{
    return signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - kHlgC) / kHlgA) + kHlgB) / 12;
}

// A table the tools map a picture's numbers through (-clut, which leaves
// the opacity alone): 4096 steps of `curve`, a formula of the tools' -fx in
// X, the number from 0 to 1.
QString CurveTable(QString curve)
{
    curve.replace(QLatin1Char('X'), QStringLiteral("(i/(w-1))"));
    return QStringLiteral(" ( -size 4096x1 xc: +size -fx ") + QuoteArgument(curve) +
           QStringLiteral(" ) -clut");
}

// The blend is made in light raised to 1 / 2.2, as sRGB numbers nearly
// are: the light of HLG's scene (0 to 1), or PQ's share of its 10,000 cd/m².
// A power keeps a blend the same whatever the light's scale, so an opacity
// mixes these numbers as it mixes sRGB ones.
QString PhotoToBlend(THdr hdr)
{
    const QString power = Number(1 / kSrgbGamma);
    if (hdr == THdr::Hlg)
        return CurveTable(QStringLiteral("pow(X<=0.5?X*X/3:(exp((X-%1)/%2)+%3)/12,%4)")
                              .arg(Number(kHlgC), Number(kHlgA), Number(kHlgB), power));
    const QString p = QStringLiteral("pow(X,%1)").arg(Number(1 / kPqM2));
    return CurveTable(QStringLiteral("pow(pow(max(%1-%2,0)/(%3-%4*%1),%5),%6)")
                          .arg(p, Number(kPqC1), Number(kPqC2), Number(kPqC3), Number(1 / kPqM1), power));
}

QString BlendToPhoto(THdr hdr)
{
    const QString light = QStringLiteral("pow(X,%1)").arg(Number(kSrgbGamma));
    if (hdr == THdr::Hlg)
        return CurveTable(QStringLiteral("%1<=1/12?sqrt(3*%1):%2*ln(12*%1-%3)+%4")
                              .arg(light, Number(kHlgA), Number(kHlgB), Number(kHlgC)));
    const QString y = QStringLiteral("pow(X,%1)").arg(Number(kSrgbGamma * kPqM1));
    return CurveTable(QStringLiteral("pow((%1+%2*%3)/(1+%4*%3),%5)")
                          .arg(Number(kPqC1), Number(kPqC2), y, Number(kPqC3), Number(kPqM2)));
}

// The picture mark in the blend's numbers: sRGB's numbers to light, sRGB's
// primaries to the photo's, white to paper white, light to the blend's.
QString HdrMark(const TCommandForm &form, const QString &picture, const TMarkFit &fit)
{
    const double white = form.Hdr() == THdr::Hlg ? HlgLight(kHlgPaperWhite) : kPqPaperWhite;
    return QStringLiteral("( ") + QuoteArgument(picture) + Resize(fit) +
           CurveTable(QStringLiteral("X<=0.04045?X/12.92:pow((X+0.055)/1.055,2.4)")) +
           (form.HdrRec2020() ? QStringLiteral(" -color-matrix ") + QuoteArgument(kSrgbToRec2020) : QString()) +
           CurveTable(QStringLiteral("pow(%1*X,%2)").arg(Number(white), Number(1 / kSrgbGamma))) +
           QStringLiteral(" )");
}

// `draw` (the mark placed on the one picture on the list) made on a copy of
// the photo in the blend's numbers, the copy brought back and laid on the
// photo only where `mask` (the mark's shape drawn the same way on a clear
// copy) has pixels that are not clear: the photo's other pixels keep their
// numbers exactly. A mark's white stands at paper white, the light the
// coding gives sRGB's white (BT.2408's HLG 0.75 taken as scene light).
QString HdrBlend(THdr hdr, const QString &draw, const QString &mask)
{
    return QStringLiteral(" ( -clone 0") + PhotoToBlend(hdr) + draw + BlendToPhoto(hdr) +
           QStringLiteral(" ) ( -clone 0 -alpha transparent") + mask +
           QStringLiteral(" -alpha extract -threshold 0 ) -geometry +0+0 -compose over -composite");
}

// The writer's bounds on a delay: shorter than 10 ms it shows a frame for
// 100 ms; the tools print a delay of a million milliseconds or more in
// rounded figures.
constexpr quint32 kShortestDelay = 10;
constexpr quint32 kLongestDelay = 999999;
// No more copies of a frame than this are held beside the frames, nor more
// runs of delays written than this (each takes a few characters of the
// command line; the tools read no more than 4 kB of it as one expression).
constexpr int kMostCopies = 64;
constexpr int kMostDelayRuns = 200;

// An animation's frame index or range of them, "3" or "3-55".
QString FrameRange(int first, int last)
{
    return first == last ? QString::number(first)
                         : QString::number(first) + QLatin1Char('-') + QString::number(last);
}

// What gives an animated WebP's frames their times back, after they are marked.
QString TimingArguments(const TFrameTiming &timing)
{
    if (timing.Frames == 0)
        return {};
    QString arguments;
    if (timing.Copies > 0) {
        // The copies come at the end of the list; the frames after the one
        // shown in pieces are moved after them.
        arguments += QStringLiteral(" -duplicate ") + QString::number(timing.Copies) + QLatin1Char(',') +
                     QString::number(timing.Split);
        if (timing.Split + 1 < timing.Frames) {
            const QString rest = FrameRange(timing.Split + 1, timing.Frames - 1);
            arguments += QStringLiteral(" ( -clone ") + rest + QStringLiteral(" ) -delete ") + rest;
        }
    }
    if (timing.CopyLast)
        arguments += QStringLiteral(" -duplicate 1");
    // Each frame's delay by its index t in the list, in runs of the same delay.
    QString choice;
    for (qsizetype i = 0; i < timing.Delays.size(); ++i) {
        if (i + 1 < timing.Delays.size() && timing.Delays[i + 1] == timing.Delays[i])
            continue;
        if (i + 1 < timing.Delays.size())
            choice += QStringLiteral("t<") + QString::number(i + 1) + QLatin1Char('?');
        choice += QString::number(timing.Delays[i]);
        if (i + 1 < timing.Delays.size())
            choice += QLatin1Char(':');
    }
    return arguments + QStringLiteral(" -set delay ") +
           QuoteArgument(QStringLiteral("%[fx:") + choice + QStringLiteral("]x1000"));
}

// What comes after an animation's frames are marked: optimised again, or
// handed to the WebP writer whole. Its writer draws each frame over the one
// before as that one's disposal says before it looks for what changed; drawn
// over the same whole frame, a half-clear mark on a clear part would grow
// more solid frame by frame, and a copy would no longer be the same frame.
QString FramesEnd(const TCommandForm &form)
{
    if (!form.WholeFrames)
        return QStringLiteral(" -layers optimize");
    return QStringLiteral(" -set dispose Background") + TimingArguments(form.Timing);
}

} // namespace

bool TFrameTiming::operator==(const TFrameTiming &other) const
{
    return Frames == other.Frames && Split == other.Split && Copies == other.Copies &&
           CopyLast == other.CopyLast && Delays == other.Delays;
}

std::optional<TFrameTiming> FrameTimingFor(const QList<quint32> &durations)
{
    const qsizetype n = durations.size();
    if (n < 2)
        return TFrameTiming(); // one picture: the writer writes no animation
    for (const quint32 duration : durations) {
        if (duration < kShortestDelay || duration > kLongestDelay)
            return std::nullopt;
    }
    // What the tools give by themselves: they read each time in hundredths
    // of a second, and write as above.
    QList<quint32> read;
    for (const quint32 duration : durations)
        read << duration / 10 * 10;
    quint64 readSum = 0;
    for (qsizetype k = 1; k < n; ++k)
        readSum += read[k];
    bool kept = quint64(durations[n - 1]) == readSum / quint64(n - 1);
    for (qsizetype k = 0; k + 1 < n && kept; ++k)
        kept = durations[k] == read[k + 1];
    if (kept)
        return TFrameTiming();

    // The frames' times but the last one's, the last one's, and the longest
    // frame before it, which is shown in pieces where one is needed.
    quint64 before = 0;
    qsizetype longest = 0;
    for (qsizetype k = 0; k + 1 < n; ++k) {
        before += durations[k];
        if (durations[k] > durations[longest])
            longest = k;
    }
    const quint64 last = durations[n - 1];
    const int mostCopies = qMin<int>(kMostCopies, int(durations[longest] / kShortestDelay) - 1);
    for (int copies = 0; copies <= mostCopies; ++copies) {
        // The writer's count of frames after the first, and the delay of the
        // last frame when a copy of it follows: with it, the last frame's
        // time is that delay and the mean of the delays of one frame more.
        quint64 count = quint64(n - 1 + copies);
        quint64 lastDelay = 0;
        bool copyLast = false;
        if (before / count != last) {
            ++count;
            const quint64 mean = (before + last) / (count + 1);
            if (last < mean + kShortestDelay || (before + last - mean) / count != mean)
                continue;
            lastDelay = last - mean;
            copyLast = true;
        }
        // Each frame's own piece of time, then each is given the piece of
        // the one before it (the first, the same as the second).
        QList<quint32> pieces;
        for (qsizetype k = 0; k < n; ++k) {
            if (k == longest && copies > 0) {
                const quint32 parts = quint32(copies) + 1;
                for (quint32 p = 0; p < parts; ++p)
                    pieces << durations[k] / parts + (p < durations[k] % parts ? 1 : 0);
            } else if (k == n - 1 && copyLast) {
                pieces << quint32(lastDelay) << quint32(lastDelay);
            } else {
                pieces << durations[k];
            }
        }
        TFrameTiming timing;
        timing.Frames = int(n);
        timing.Split = copies > 0 ? int(longest) : -1;
        timing.Copies = copies;
        timing.CopyLast = copyLast;
        timing.Delays << pieces[0];
        for (qsizetype i = 1; i < pieces.size(); ++i)
            timing.Delays << pieces[i - 1];
        int runs = 1;
        for (qsizetype i = 1; i < timing.Delays.size(); ++i)
            runs += timing.Delays[i] != timing.Delays[i - 1] ? 1 : 0;
        if (runs > kMostDelayRuns)
            return std::nullopt;
        return timing;
    }
    return std::nullopt;
}

bool TCommandForm::operator==(const TCommandForm &other) const
{
    return Frames == other.Frames && WholeFrames == other.WholeFrames && Turn == other.Turn &&
           Repage == other.Repage && ToSrgb == other.ToSrgb && DropProfile == other.DropProfile &&
           SrgbProfile == other.SrgbProfile && PhotoProfile == other.PhotoProfile &&
           MarkProfile == other.MarkProfile && TextGamma == other.TextGamma &&
           BlendGamma == other.BlendGamma && Bilevel == other.Bilevel && Depth16 == other.Depth16 &&
           KeepFloat == other.KeepFloat && SolidOnClear == other.SolidOnClear && NoDither == other.NoDither &&
           Timing == other.Timing && Progressive == other.Progressive && OutputFormat == other.OutputFormat &&
           PngCoding == other.PngCoding;
}

TCommandForm CommandFormFor(const TPictureProbe &probe, TWatermarkKind kind, const QString &name,
                            const QString &srgbProfile, const QString &photoProfile)
{
    TCommandForm form;
    bool picture = false; // a picture mark, else a text
    switch (kind) {
    case TWatermarkKind::Image:
        picture = true;
        break;
    case TWatermarkKind::Text:
        break;
    }
    // The copy is written in the picture's own format whatever its name: a
    // WebP saved as ".jpg" stays a WebP, an animation or pages under the name
    // of a format of one picture keep their frames, and no extension makes
    // the tools pick another writer or start a program.
    if (NameFitFor(probe, name) != TNameFit::Own)
        form.OutputFormat = ToolFormatName(probe.Format);
    if (probe.ManyFrames) {
        if (probe.IsAnimation()) {
            form.Frames = TCommandForm::TFrames::Animation;
            form.WholeFrames = probe.Format == TFormat::WebP;
            form.NoDither = probe.Format == TFormat::Gif;
            if (probe.Format == TFormat::WebP)
                form.Timing = FrameTimingFor(probe.FrameDurations).value_or(TFrameTiming());
        } else if (picture) {
            form.Frames = TCommandForm::TFrames::Pages;
        }
        // The text is drawn on every page by the usual string.
    } else if (probe.Format != TFormat::Tga || ReadAsTga(QFileInfo(name).suffix().toLower())) {
        // A TGA picture's origin is turned like an EXIF orientation: the
        // copy is stored top-left.
        form.Turn = NeedsTurning(probe.Orientation);
    }
    if (probe.Format == TFormat::Heif && !probe.HeifProfile.isEmpty() && !srgbProfile.isEmpty() &&
        !photoProfile.isEmpty()) {
        // The pixels are given the profile the tools did not read, then
        // turned from it into sRGB, in which the mark is made.
        form.PhotoProfile = photoProfile;
        form.SrgbProfile = srgbProfile;
    } else if (probe.Cmyk && probe.CmykProfile && !srgbProfile.isEmpty()) {
        // The tools turn the pixels from the picture's profile into the
        // sRGB one, which the copy then carries.
        form.SrgbProfile = srgbProfile;
    } else {
        form.ToSrgb = probe.Cmyk || probe.Format == TFormat::Heif;
        form.DropProfile = probe.Cmyk && probe.ColourProfile;
    }
    if (HdrOf(probe) != THdr::None)
        form.PngCoding = probe.PngCoding;
    // A cICP chunk says what the numbers are over any profile.
    if (probe.WideRgbProfile && !probe.Cmyk && form.Hdr() == THdr::None && form.PhotoProfile.isEmpty()) {
        // One picture: the mark is turned into the profile the photo holds.
        if (picture && form.Frames == TCommandForm::TFrames::One) {
            form.MarkProfile = srgbProfile;
            if (!srgbProfile.isEmpty() && std::abs(kSrgbGamma / probe.ProfileGamma - 1) > kSameGamma)
                form.BlendGamma = probe.ProfileGamma;
        } else if (!picture)
            form.TextGamma = probe.ProfileGamma;
    }
    form.SolidOnClear = probe.GifTransparency && probe.Format == TFormat::Gif;
    form.Bilevel = probe.Bilevel && probe.Format == TFormat::Tiff;
    // The tools write floating-point samples of any width back as such when
    // asked, integers of 64 bits not at all.
    form.KeepFloat = probe.FloatSamples && probe.Format == TFormat::Tiff;
    form.Depth16 = probe.WideSamples && !form.KeepFloat && probe.Format == TFormat::Tiff;
    // Frames of an animation keep their places; coalescing makes them whole.
    form.Repage = probe.CanvasOffset && form.Frames != TCommandForm::TFrames::Animation;
    // `composite` places a picture mark on the visible picture whatever its
    // offset: a file that needs nothing else keeps the usual string.
    if (picture && form.Repage) {
        TCommandForm withoutRepage = form;
        withoutRepage.Repage = false;
        if (withoutRepage.IsUsual())
            form.Repage = false;
    }
    // A progressive JPEG stays one, where the string is another anyway or the
    // tools would otherwise make it baseline.
    form.Progressive = probe.Progressive && probe.Format == TFormat::Jpeg;
    return form;
}

QString RefusalFor(const TPictureProbe &probe)
{
    if (probe.Format == TFormat::Tiff && probe.FloatSamples && probe.GeoReferenced)
        return QCoreApplication::translate("Batch",
                                           "its floating-point measurements (a GeoTIFF) would come out "
                                           "as other numbers: the image tools hold such values only "
                                           "between 0 and 1");
    if (probe.Format == TFormat::Png && probe.ManyFrames)
        return QCoreApplication::translate("Batch",
                                           "it is an animated PNG: the image tools would keep only its "
                                           "first frame, so the copy would no longer move");
    if (probe.Format == TFormat::WebP && probe.ManyFrames) {
        if (probe.WebPLoops != 0)
            return QCoreApplication::translate("Batch",
                                               "it is an animated WebP that plays %n time(s): the image "
                                               "tools would make its copy play for ever",
                                               nullptr, int(probe.WebPLoops));
        if (probe.FrameDurations.isEmpty())
            return QCoreApplication::translate("Batch",
                                               "it is an animated WebP whose frames could not all be "
                                               "read (a file cut short, or of too many frames): the "
                                               "image tools would show them for other times");
        if (!FrameTimingFor(probe.FrameDurations))
            return QCoreApplication::translate("Batch",
                                               "it is an animated WebP whose frames are shown for times "
                                               "the image tools cannot write back (a frame shorter than "
                                               "10 ms or longer than 16 minutes, a last frame far shorter "
                                               "than the others, or too many different times)");
    }
    if (probe.Format == TFormat::Heif && probe.ManyFrames)
        return QCoreApplication::translate("Batch",
                                           "it is an animated HEIF or AVIF picture (a sequence): the image "
                                           "tools would keep only one still picture of it");
    if (probe.Format == TFormat::Png && probe.HdrTransfer && HdrOf(probe) == THdr::None)
        return QCoreApplication::translate("Batch",
                                           "its colours are coded for HDR screens (HLG or PQ) with "
                                           "primaries or a range of numbers the program does not know, "
                                           "so the mark would come out in other colours");
    if (probe.Format == TFormat::Heif && probe.HdrTransfer)
        return QCoreApplication::translate("Batch",
                                           "its colours are coded for HDR screens (HLG or PQ), which the "
                                           "image tools do not know: they would blend the mark dull and "
                                           "off in hue, and write the HEIF or AVIF copy without that "
                                           "coding, so that viewers would show the whole photo washed out");
    if (probe.Format == TFormat::Heif &&
        (probe.WideCoding || (probe.WideRgbProfile && probe.HeifProfile.isEmpty())))
        return QCoreApplication::translate("Batch",
                                           "its colours are coded in linear light or in a gamut far "
                                           "beyond sRGB's, which the image tools take for sRGB ones and "
                                           "do not write back into a HEIF or AVIF copy: viewers would "
                                           "show the whole photo in other colours");
    if (probe.Format == TFormat::Tga && probe.Components == 2)
        return QCoreApplication::translate("Batch",
                                           "it is a TGA picture of grey tones with transparency (16 bits), "
                                           "which the image tools misread: its copy would lose its "
                                           "transparency and grey tones, or come out broken");
    return {};
}

bool UsesComposite(const TCommandForm &form, TWatermarkKind kind)
{
    switch (kind) {
    case TWatermarkKind::Image:
        return form.IsUsual();
    case TWatermarkKind::Text:
        return false;
    }
    return false; // not reached: every kind is handled above
}

QString PictureParametersIn(const TCommandForm &form, const TWatermarkJob &job, const PositionWord &word,
                            const QString &picture, const QString &source, const QString &output,
                            const TMarkFit &fit)
{
    if (form.IsUsual())
        return CompositeParametersFor(job, word, picture, source, output, fit);
    const QString opacity = QString::number(job.Opacity);
    // A mark asked to be invisible stays so where the picture is clear too.
    const bool solid = form.SolidOnClear && job.Opacity > 0;
    const QString place = QStringLiteral(" -gravity ") + word + MarginArgument(word, fit);
    QString parameters = Dither(form) + QuoteArgument(source) + SourceFixes(form);
    switch (form.Frames) {
    case TCommandForm::TFrames::One:
        if (form.Hdr() != THdr::None)
            parameters += HdrBlend(form.Hdr(),
                                   QLatin1Char(' ') + HdrMark(form, picture, fit) + place +
                                       QStringLiteral(" -compose dissolve -define compose:args=") + opacity +
                                       QStringLiteral(" -composite"),
                                   QLatin1Char(' ') + SizedPicture(picture, fit) + place +
                                       QStringLiteral(" -compose over -composite"));
        else if (form.BlendGamma > 0)
            parameters += EncodedBlend(form, picture, source, fit, place, opacity);
        else
            parameters += QLatin1Char(' ') + MarkArgument(form, picture, source, fit) + place +
                          QStringLiteral(" -compose dissolve -define compose:args=") + opacity +
                          QStringLiteral(" -composite");
        if (solid)
            parameters += QLatin1Char(' ') + SolidPicture(picture, fit) +
                          QStringLiteral(" -compose DstOver -composite") + kClearOrSolid;
        break;
    case TCommandForm::TFrames::Animation:
        parameters += QStringLiteral(" -coalesce null: ") + SizedPicture(picture, fit) + place +
                      QStringLiteral(" -compose dissolve -define compose:args=") + opacity +
                      QStringLiteral(" -layers composite");
        if (solid)
            parameters += QStringLiteral(" null: ") + SolidPicture(picture, fit) +
                          QStringLiteral(" -compose DstOver -layers composite") + kClearOrSolid;
        parameters += FramesEnd(form);
        break;
    case TCommandForm::TFrames::Pages:
        // Drawn on each page by itself, so that the gravity counts from each
        // page's own size.
        parameters +=
            QStringLiteral(" -gravity ") + word + QStringLiteral(" -define compose:args=") + opacity +
            QStringLiteral(" -draw ") +
            QuoteArgument(QStringLiteral("image Dissolve 0,0 0,0 '") + DrawPath(picture) + QLatin1Char('\''));
        break;
    }
    return parameters + OutputPart(form, output);
}

QString TextParametersIn(const TCommandForm &form, const TWatermarkJob &job, const PositionWord &word,
                         const QString &source, const QString &output, const TMarkFit &fit)
{
    if (form.IsUsual())
        return ConvertParametersFor(job, word, source, output, fit);
    const bool animation = form.Frames == TCommandForm::TFrames::Animation;
    const QString text = EscapeAnnotateText(job.Text);
    if (form.Hdr() != THdr::None && !animation) {
        // The text drawn as on an sRGB photo, in the blend's numbers.
        const QString draw =
            QLatin1Char(' ') + (fit.IsNone() ? AnnotateArguments(kTextFill, word, text)
                                             : FittedTextArguments(kTextFill, word, text, fit));
        return QuoteArgument(source) + SourceFixes(form) + HdrBlend(form.Hdr(), draw, draw) +
               OutputPart(form, output);
    }
    QString solid;
    if (form.SolidOnClear) {
        solid = animation
                    ? QStringLiteral(" null: ") + SolidText(text, fit) +
                          QStringLiteral(" -compose DstOver -layers composite")
                    : QLatin1Char(' ') + SolidText(text, fit) + QStringLiteral(" -compose DstOver -composite");
        solid += kClearOrSolid;
    }
    QString mark;
    if (fit.IsNone())
        mark = QLatin1Char(' ') + AnnotateArguments(TextFill(form), word, text);
    else if (animation)
        mark = QStringLiteral(" null: ") + FittedTextPicture(TextFill(form), text, fit) +
               QStringLiteral(" -gravity ") + word + MarginArgument(word, fit) +
               QStringLiteral(" -layers composite");
    else
        mark = QLatin1Char(' ') + FittedTextArguments(TextFill(form), word, text, fit);
    return Dither(form) + QuoteArgument(source) + SourceFixes(form) +
           (animation ? QStringLiteral(" -coalesce") : QString()) + mark + solid +
           (animation ? FramesEnd(form) : QString()) + OutputPart(form, output);
}
