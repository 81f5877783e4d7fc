#pragma once

#include "MarkFit.h"
#include "WatermarkJob.h"

#include <QString>
#include <QStringList>

// The parameter strings of the two image tools. Each is one flat text that is
// split into the tool's arguments by the Windows command-line rules; on Windows
// it goes to the tool unchanged, elsewhere SplitParameters does the split.

// `value` inside double quotes, escaped so that SplitParameters gives back
// exactly `value` as one argument: a quote becomes \" and the backslashes before
// a quote or before the closing quote are doubled. A value with neither quotes
// nor backslashes there is just wrapped in quotes.
QString QuoteArgument(const QString &value);

// Splits a parameter string the way the Windows C runtime splits a command-line
// tail: blanks and tabs separate; a double-quoted stretch belongs to one argument
// and its quotes are dropped; inside one, "" is a literal quote; backslashes are
// literal unless they precede a quote, where 2n give n and the quote counts, and
// 2n+1 give n and a literal quote.
QStringList SplitParameters(const QString &parameters);

// `convert -annotate` interprets its text: escapes, percent properties, entities
// and a leading "@" (read a file). A backslash before each of \ % & and before a
// leading @, blank or tab makes it draw the text as typed.
QString EscapeAnnotateText(const QString &text);

// The text watermark's drawing, as `convert` takes it between the source and
// the output: the text in 100-point Arial filled with `fill` ("rgba(0,0,0,0.4)"
// on an ordinary photo), placed at `word`, `text` escaped as EscapeAnnotateText
// gives it and quoted.
QString AnnotateArguments(const QString &fill, const PositionWord &word, const QString &text);

// The text of a fitted mark as a picture of its own, for `convert` to place:
// `text` (escaped as for AnnotateArguments) drawn in Arial filled with `fill`
// on a clear ground, cut to its letters and, for a sized fit, scaled into
// the fit's box; in brackets, so nothing of it reaches the photo.
QString FittedTextPicture(const QString &fill, const QString &text, const TMarkFit &fit);
// That picture placed on the photo at `word`, the fit's margin from its edges.
QString FittedTextArguments(const QString &fill, const PositionWord &word, const QString &text,
                            const TMarkFit &fit);
// " -geometry +X+Y" for the fit's margin at `word`, or nothing without one.
QString MarginArgument(const PositionWord &word, const TMarkFit &fit);
inline const QString kTextFill = QStringLiteral("rgba(0,0,0,0.4)");

// Parameters of `composite` (picture watermark) and `convert` (text watermark)
// for one list entry; `word` is the placement word held for this file.
QString BuildCompositeParameters(const TWatermarkJob &job, const QString &entry,
                                 const PositionWord &word);
QString BuildConvertParameters(const TWatermarkJob &job, const QString &entry,
                               const PositionWord &word);

// The same strings with the picture, source and output paths given: the batch
// hands the tools stand-in names for files whose names they would misread.
// With a fit other than none (a mark sized to the photo, a margin), the
// picture gets `composite`'s "-geometry" (its size and offset) after the
// gravity, and the text is drawn by FittedTextArguments.
QString CompositeParametersFor(const TWatermarkJob &job, const PositionWord &word, const QString &picture,
                               const QString &source, const QString &output,
                               const TMarkFit &fit = TMarkFit());
QString ConvertParametersFor(const TWatermarkJob &job, const PositionWord &word, const QString &source,
                             const QString &output, const TMarkFit &fit = TMarkFit());

// Whether ImageMagick would read the file name of `path` as more than a name:
// brackets select frames or match other files, "*" and "?" match other files
// (an output name can land on another file), braces expand, "%" expands
// properties and frame numbers.
bool ToolMisreadsName(const QString &path);
// The same for any part of `path`, its folders included.
bool ToolMisreadsPath(const QString &path);

// The longest file argument ImageMagick takes whole, in bytes of UTF-8: it
// copies each into a buffer of 4,096 bytes with its terminating byte and cuts
// a longer one without a word (a format prefix such as "GIF:" counted with
// it), then writes or reads at the path that is left.
inline constexpr int kLongestToolPath = 4095;

// Whether the tools would cut `argument`, a file argument as they are given
// it.
bool ToolCutsPath(const QString &argument);
