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

// What comes right after the source, before the mark is placed.
QString SourceFixes(const TCommandForm &form)
{
    QString fixes;
    if (form.Turn)
        fixes += QStringLiteral(" -auto-orient +repage");
    else if (form.Repage)
        fixes += QStringLiteral(" +repage");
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
    if (form.Hdr != TCommandForm::THdr::None)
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
    const double white = form.Hdr == THdr::Hlg ? HlgLight(kHlgPaperWhite) : kPqPaperWhite;
    return QStringLiteral("( ") + QuoteArgument(picture) + Resize(fit) +
           CurveTable(QStringLiteral("X<=0.04045?X/12.92:pow((X+0.055)/1.055,2.4)")) +
           (form.HdrRec2020 ? QStringLiteral(" -color-matrix ") + QuoteArgument(kSrgbToRec2020) : QString()) +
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

} // namespace

bool TCommandForm::operator==(const TCommandForm &other) const
{
    return Frames == other.Frames && WholeFrames == other.WholeFrames && Turn == other.Turn &&
           Repage == other.Repage && ToSrgb == other.ToSrgb && DropProfile == other.DropProfile &&
           SrgbProfile == other.SrgbProfile && MarkProfile == other.MarkProfile &&
           TextGamma == other.TextGamma && BlendGamma == other.BlendGamma && Bilevel == other.Bilevel &&
           Depth16 == other.Depth16 && KeepFloat == other.KeepFloat && SolidOnClear == other.SolidOnClear &&
           Progressive == other.Progressive && OutputFormat == other.OutputFormat && Hdr == other.Hdr &&
           HdrRec2020 == other.HdrRec2020 && PngCoding == other.PngCoding;
}

TCommandForm CommandFormFor(const TPictureProbe &probe, TWatermarkKind kind, const QString &name,
                            const QString &srgbProfile)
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
        } else if (picture) {
            form.Frames = TCommandForm::TFrames::Pages;
        }
        // The text is drawn on every page by the usual string.
    } else if (probe.Format != TFormat::Tga || ReadAsTga(QFileInfo(name).suffix().toLower())) {
        // A TGA picture's origin is turned like an EXIF orientation: the
        // copy is stored top-left.
        form.Turn = NeedsTurning(probe.Orientation);
    }
    if (probe.Cmyk && probe.CmykProfile && !srgbProfile.isEmpty()) {
        // The tools turn the pixels from the picture's profile into the
        // sRGB one, which the copy then carries.
        form.SrgbProfile = srgbProfile;
    } else {
        form.ToSrgb = probe.Cmyk || probe.Format == TFormat::Heif;
        form.DropProfile = probe.Cmyk && probe.ColourProfile;
    }
    form.Hdr = HdrOf(probe);
    if (form.Hdr != THdr::None) {
        form.HdrRec2020 = probe.PngCoding.at(0) == kCicpRec2020;
        form.PngCoding = probe.PngCoding;
    }
    // A cICP chunk says what the numbers are over any profile.
    if (probe.WideRgbProfile && !probe.Cmyk && form.Hdr == THdr::None) {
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
    if (probe.Format == TFormat::Heif && probe.ManyFrames)
        return QCoreApplication::translate("Batch",
                                           "it is an animated HEIF or AVIF picture (a sequence): the image "
                                           "tools would keep only one still picture of it");
    if (probe.Format == TFormat::Png && probe.HdrTransfer && HdrOf(probe) == THdr::None)
        return QCoreApplication::translate("Batch",
                                           "its colours are coded for HDR screens (HLG or PQ) with "
                                           "primaries or a range of numbers the program does not know, "
                                           "so the mark would come out in other colours");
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
    QString parameters = QuoteArgument(source) + SourceFixes(form);
    switch (form.Frames) {
    case TCommandForm::TFrames::One:
        if (form.Hdr != THdr::None)
            parameters += HdrBlend(form.Hdr,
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
        if (!form.WholeFrames)
            parameters += QStringLiteral(" -layers optimize");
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
    if (form.Hdr != THdr::None && !animation) {
        // The text drawn as on an sRGB photo, in the blend's numbers.
        const QString draw =
            QLatin1Char(' ') + (fit.IsNone() ? AnnotateArguments(kTextFill, word, text)
                                             : FittedTextArguments(kTextFill, word, text, fit));
        return QuoteArgument(source) + SourceFixes(form) + HdrBlend(form.Hdr, draw, draw) +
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
    return QuoteArgument(source) + SourceFixes(form) +
           (animation ? QStringLiteral(" -coalesce") : QString()) + mark + solid +
           (animation && !form.WholeFrames ? QStringLiteral(" -layers optimize") : QString()) +
           OutputPart(form, output);
}
