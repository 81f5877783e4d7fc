#pragma once

// The settings file as plain values and as a job, without a window: what the
// window's load applies to its controls, and what a program without controls
// runs.

#include "WatermarkJob.h"

#include <QString>

// The last configuration of the window, as the settings file keeps it:
//
//   [Files]      Origin, Destination
//   [Watermark]  Opacity, Image, Text, Watermark (kind's item index), Position,
//                Size and Margin (the mark's, in whole percent; 0: as it is, flush)
//   [File Name]  Add Text (the prefix), File Name (naming's item index)
//   [Batch]      Tools at once (no control of the window: the user's own key)

struct TSettingsValues
{
    QString Origin;
    QString Destination;
    int Opacity = 20;
    QString Image;
    QString Text;
    int WatermarkIndex = 0;
    QString AddText;
    int FileNameIndex = 0;
    QString Position; // empty when no grid button is down
    int MarkSize = 0; // 0: "As it is"; else kMarkSizeMin to 100
    int Margin = 0;   // 0 to kMarginMax

    bool operator==(const TSettingsValues &other) const
    {
        return Origin == other.Origin && Destination == other.Destination && Opacity == other.Opacity &&
               Image == other.Image && Text == other.Text && WatermarkIndex == other.WatermarkIndex &&
               AddText == other.AddText && FileNameIndex == other.FileNameIndex && Position == other.Position &&
               MarkSize == other.MarkSize && Margin == other.Margin;
    }
    bool operator!=(const TSettingsValues &other) const { return !(*this == other); }
};

struct TStoredSettings
{
    // Every key's value as the window applies it: a key that is missing takes
    // the fallback's value, except Position, which is "Center" then; Opacity
    // is held to 0..100 and the two item indexes to -1..1. Position is the
    // word as stored, which may be none of the nine. Size and Margin that
    // are missing, no whole number or out of their range are 0: the mark as
    // it is, flush.
    TSettingsValues Values;
    bool HasOrigin = false;      // the file has an Origin key (empty or not)
    bool HasDestination = false; // and a Destination key
    // [Batch] Tools at once: the most tools a batch runs at once; 0 (no key,
    // no number, or below 0) lets the batch choose from the machine.
    int ToolsAtOnce = 0;
};

// Reads the settings file at `path` (one that is missing or unreadable reads
// as empty), missing keys taking their values from `fallback`: what the
// window shows, for its load.
TStoredSettings ReadStoredSettings(const QString &path, const TSettingsValues &fallback = TSettingsValues());

// `job` with the values in it, as the window's controls hold them once the
// values are loaded: item index 0 means a picture mark and the names kept,
// any other index (-1, none chosen, included) a text mark and the text added
// to the names; a Position that is none of the nine words leaves job's as it
// was; the folders as absolute, clean paths (an empty one stays empty).
TWatermarkJob JobFromSettings(const TSettingsValues &values, TWatermarkJob job = TWatermarkJob());
