#pragma once

#include "MarkFit.h"
#include "PictureProbe.h"
#include "WatermarkJob.h"

#include <QString>

#include <optional>

// How a file's picture is handed to the tools. Nearly every photo keeps the
// usual parameter strings (CompositeParametersFor, ConvertParametersFor); the
// files whose header shows they need more get a `convert` string that adds
// only what each needs:
//   turned       a photo stored sideways is turned upright first, and so is
//                a TGA picture stored bottom-up or right to left (its copy
//                is stored top-left)
//   animation    every frame of a GIF or WebP animation is made whole, marked
//                and the animation optimised again (delays, loops, disposal
//                kept); a WebP animation is handed to its writer in whole
//                frames, which it optimises itself
//   pages        every page of a TIFF and every size of an icon is marked at
//                its own corner
//   colours      CMYK and HEIF pictures become sRGB, the colours the mark is made
//                in; a CMYK picture's own profile is honoured where an sRGB
//                profile is at hand, and so is a HEIF or AVIF picture's RGB
//                profile other than sRGB's (Display P3, as phones write),
//                handed to the tools, which do not read it from the file
//   wide gamut   on a photo whose RGB profile is linear or of a gamut far
//                beyond sRGB's, the picture mark is turned from sRGB into
//                the photo's own profile before it is blended (on a tone
//                curve far from sRGB's, in numbers of sRGB's gamma), and the
//                text darkens the photo's numbers as much as it darkens sRGB ones:
//                a colour-managed viewer shows the mark's own colours, and
//                the photo keeps its numbers and its profile
//   HDR          on a PNG coded for HDR screens (HLG or PQ, Rec.2020 or
//                Rec.709 primaries), the mark and the text are blended in
//                light of sRGB's gamma: the photo's numbers under them and the
//                picture mark's colours (sRGB white at the brightness of
//                paper white in that coding) are brought there and back by
//                tables of the transfer function; the photo's other pixels
//                keep their numbers, and the copy is given the photo's cICP
//                chunk back, which the tools drop
//   bilevel      a one-bit TIFF gains grey and colour so the mark shows, and is
//                written with a compression that holds them
//   wide samples 64-bit integer samples are written as 16-bit ones, which
//                readers read
//   float        floating-point samples stay floating-point ones (the tools
//                hold them as 16-bit numbers between 0 and 1 meanwhile)
//   see-through  on a GIF with transparent pixels, the mark's own shape (its
//                pixels of half their opacity or more, the letters' inside)
//                stays solid where the picture is clear: GIF pixels are
//                either clear or solid, and a half-transparent mark there
//                would vanish or turn solid by the opacity alone
//   timing       an animated WebP's frames keep their own times
//   palette      an animated GIF's marked frames take the nearest colours
//                of their palettes, not a dither
//   offset       a canvas offset is dropped so the text lands on the picture
//   progressive  a progressive JPEG stays progressive
//   format       a picture keeps its own format under a name whose extension
//                the tools would write another format under, or none
//                (a WebP saved as ".jpg", an animation named ".jpg")
// How the frames of an animated WebP are handed to the tools' WebP writer so
// that each is shown for as long as in the original. The writer gives each
// frame the delay of the frame after it, and the last one the mean of the
// delays of all frames but the first; it shows a frame that repeats the one
// before it no more, adding its delay to that one's, but counts it in the
// mean. So each frame is given the delay of the one before it, and where the
// last one's time would not come out so, one frame is shown in pieces
// (copies of it after it, each given a piece of its time) until the mean is
// the last one's time, or the last one is followed by a copy of itself.
struct TFrameTiming
{
    int Frames = 0;        // frames of the animation; 0: the writer keeps their times by itself
    int Split = -1;        // the frame shown in pieces, or -1
    int Copies = 0;        // copies of it put right after it
    bool CopyLast = false; // a copy of the last frame put after it
    // The delay of each frame of the list so made, in milliseconds.
    QList<quint32> Delays;

    bool operator==(const TFrameTiming &other) const;
};

// The timing that gives frames shown for `durations` (in milliseconds, as
// an animated WebP's header says them) their times back; one of no Frames
// where the writer keeps them by itself, nothing where it cannot give them
// back: a frame shorter than 10 ms (the writer shows such a frame for
// 100 ms) or of more than 16 minutes, a last frame so much shorter than the
// mean of the others that more copies than a few dozen would be needed, or
// times too varied for a bounded command line.
std::optional<TFrameTiming> FrameTimingFor(const QList<quint32> &durations);

struct TCommandForm
{
    enum class TFrames {
        One,       // one picture
        Animation, // frames of an animation, coalesced first
        Pages,     // pages or sizes, each marked on its own
    };

    TFrames Frames = TFrames::One;
    // An animation's marked frames are written whole, not optimised first:
    // the tools' WebP writer does not keep the places and disposal of
    // optimised frames as the optimiser meant them, and viewers then show the
    // mark on some frames only. It finds the changed part of each frame itself.
    bool WholeFrames = false;
    bool Turn = false;
    bool Repage = false;
    bool ToSrgb = false;
    bool DropProfile = false; // a CMYK profile no longer fits the sRGB pixels
    // An sRGB profile the picture's CMYK profile converts it to, in place of
    // ToSrgb and DropProfile: the colours a colour-managed viewer shows.
    QString SrgbProfile;
    // A HEIF or AVIF picture's own profile (TPictureProbe::HeifProfile),
    // written out where the tools read it: the pixels are given it before
    // SrgbProfile turns them into sRGB. The tools neither read it from such
    // a file nor write a profile into its copy, whose sRGB numbers a viewer
    // then shows as the photo's own colours (those beyond sRGB's gamut
    // brought to its edge, as any conversion into sRGB does).
    QString PhotoProfile;
    // An sRGB profile the picture mark is given before the tools turn it into
    // the photo's own (wide-gamut or linear) profile, read from the photo.
    QString MarkProfile;
    // The gamma of such a photo's tone curve, for the text: its 40 % black
    // darkens the photo's numbers as it darkens sRGB ones. 0: the usual text.
    double TextGamma = 0;
    // The same for the picture mark, where the curve is far from sRGB's
    // (linear light, ProPhoto's 1.8): under the mark, the photo's numbers and
    // the mark's are raised to sRGB's gamma for the blend and brought back
    // after it, so that the opacity mixes them as it mixes sRGB numbers; the
    // photo's pixels away from the mark keep their numbers. 0: the blend in
    // the photo's own numbers.
    double BlendGamma = 0;
    // The transfer function of a PNG coded for HDR screens, in which the
    // mark is brought and the blend made; None for every other picture.
    // Both are read from the chunk's numbers below.
    enum class THdr { None, Hlg, Pq };
    THdr Hdr() const;
    bool HdrRec2020() const; // its primaries are Rec.2020's, else Rec.709's (sRGB's)
    // The cICP chunk's numbers of such a PNG, put back into the copy before
    // it takes its name (CopyPngWithChunk); empty for every other picture.
    QByteArray PngCoding;
    bool Bilevel = false;
    bool Depth16 = false;
    bool KeepFloat = false;
    bool SolidOnClear = false;
    // An animated GIF's frames, which the writer brings down to a palette
    // each, are given the nearest colours rather than a scatter of others:
    // a mark of colours the palette lacks would come out speckled.
    bool NoDither = false;
    // An animated WebP's frames given their own times (TFrameTiming).
    TFrameTiming Timing;
    bool Progressive = false;
    QString OutputFormat; // "GIF", "TIFF" ...: the output argument is "GIF:path"

    // True for the form of an ordinary file: the usual strings and tools.
    bool IsUsual() const { return *this == TCommandForm(); }
    bool operator==(const TCommandForm &other) const;
    bool operator!=(const TCommandForm &other) const { return !(*this == other); }
};

// The form for a file of the given kind of watermark whose header gave
// `probe`; `name` is its output name (its extension names the format the
// tools would write). `srgbProfile` is the path of an sRGB profile the tools
// can read (SrgbProfileIn), or empty when there is none; `photoProfile` that
// of the photo's HeifProfile written out for them (PhotoProfile), or empty.
TCommandForm CommandFormFor(const TPictureProbe &probe, TWatermarkKind kind, const QString &name,
                            const QString &srgbProfile = QString(), const QString &photoProfile = QString());

// Why a file whose header gave `probe` is not marked at all, or empty when it
// can be. The tools of this program would change or lose what such a file
// holds beyond the mark:
// - they hold a floating-point sample only between 0 and 1, so the
//   measurements of a GeoTIFF (heights, temperatures) would come out as other
//   numbers everywhere;
// - they read an animated PNG and a HEIF or AVIF sequence as one still
//   picture and cannot write such an animation back;
// - they write an animated WebP to play for ever, and cannot give back
//   the times of some (FrameTimingFor) or of one whose header walk did not
//   reach its last frame;
// - they misread a TGA picture of grey and alpha in 16 bits, and write it back
//   without its transparency and grey tones, or broken;
// - they take the numbers of a PNG coded for HDR screens (a cICP chunk of
//   the PQ or HLG transfer function) for sRGB ones: such a PNG is marked
//   (see THdr) where its coding is one this program knows (Rec.2020 or
//   Rec.709 primaries, RGB numbers of full range), refused otherwise;
// - they read a HEIF or AVIF picture's pixels as sRGB ones whatever its
//   colour boxes say, and write its copy with neither its nclx coding nor
//   its ICC profile: one coded for HDR screens, or whose nclx box codes it
//   in linear light or in a gamut far beyond sRGB's, would be shown in
//   other colours everywhere. (One whose ICC profile says so is turned into
//   sRGB through that profile: PhotoProfile.)
QString RefusalFor(const TPictureProbe &probe);

// The tool that runs a form: `composite` for the usual picture string, else `convert`.
bool UsesComposite(const TCommandForm &form, TWatermarkKind kind);

// Parameter strings of either kind in any form; paths given unquoted, as for
// CompositeParametersFor and ConvertParametersFor. The usual form gives those
// strings, the turned one those of OrientedPictureParameters and
// OrientedTextParameters. `fit` sizes and places the mark on this photo
// (MarkFitFor); a form of pages takes only the mark as it is, flush
// (MarkFitRefusal refuses the rest).
QString PictureParametersIn(const TCommandForm &form, const TWatermarkJob &job, const PositionWord &word,
                            const QString &picture, const QString &source, const QString &output,
                            const TMarkFit &fit = TMarkFit());
QString TextParametersIn(const TCommandForm &form, const TWatermarkJob &job, const PositionWord &word,
                         const QString &source, const QString &output, const TMarkFit &fit = TMarkFit());
