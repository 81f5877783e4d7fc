#pragma once

#include "ProfileFile.h"
#include "SettingsJob.h"

#include <QString>
#include <QStringList>

// Where loaded values go: the window. Each call applies one value the way the
// user would set it, so the controls that follow it (the drive box, the file
// list, the controls of the chosen kind) follow it here too.
class TSettingsTarget
{
public:
    virtual ~TSettingsTarget() = default;

    virtual TSettingsValues CurrentSettings() const = 0;
    // False with the reason when the folder cannot be shown; it then stays.
    virtual bool ApplyOrigin(const QString &folder, QString *error) = 0;
    virtual bool ApplyDestination(const QString &folder, QString *error) = 0;
    virtual void ApplyOpacity(int opacity) = 0;
    virtual void ApplyTexts(const QString &image, const QString &text, const QString &addText) = 0;
    virtual void ApplyWatermarkIndex(int index) = 0;
    virtual void ApplyFileNameIndex(int index) = 0;
    // False with the reason when the file is not a valid PNG picture.
    virtual bool ApplyPreview(const QString &path, QString *error) = 0;
    virtual void ApplyPosition(const QString &word) = 0;
    // The mark's size (0: as it is) and margin, each within its range.
    virtual void ApplyMarkFit(int size, int margin) = 0;
};

// Writes the keys in their order, Size and Margin last. Stops at the first key that cannot be
// written ("Unable to write to <path>"); the keys written before it stay.
TWriteResult SaveSettings(const QString &path, const TSettingsValues &values);

// Reads the file and applies its values in order. A missing key keeps the
// current value (a missing "Position" means "Center"; a missing, unreadable
// or out-of-range "Size" or "Margin" means the mark as it is, flush); a value that cannot be
// applied (a folder that is gone, a picture that is not a PNG) is skipped and
// the rest still applied. Gives the problems met, for one message.
QStringList LoadSettings(const QString &path, TSettingsTarget &target);

// Where the settings are kept.
//
// The file beside the executable (SettingsPath) is used for both reading and
// writing when this program can write it: its folder is writable and the file,
// if it is there, is writable too (a build tree, a portable copy). The writer
// replaces the file through a temporary file in the same folder, so a writable
// file in a folder that is not writable cannot be written either.
//
// Otherwise (an installed program) the close writes the per-user file: the
// same file name in the per-user folder, which is created by the first write.
// At start-up that per-user file is offered when it exists; before it does, a
// readable file beside the executable is offered instead (it may hold a
// configuration set up for every user of the machine), and is never written.
//
// An installed program carries a mark beside its executable
// (`tessaly.installed`, whose first line names the folder it was installed
// to) and always takes the per-user file there, also when it runs as root,
// who could write beside it. A copy of the installed folder made elsewhere
// is a portable copy.
struct TSettingsLocation
{
    QString LoadPath;     // offered at start-up when the file exists
    QString SavePath;     // written at every close
    bool PerUser = false; // SavePath is the per-user file, whose folder may be missing

    bool operator==(const TSettingsLocation &other) const
    {
        return LoadPath == other.LoadPath && SavePath == other.SavePath && PerUser == other.PerUser;
    }
};

// The location for the program at `executablePath` and the per-user folder
// `perUserFolder`, as the disk is now.
TSettingsLocation ChooseSettingsLocation(const QString &executablePath, const QString &perUserFolder);

// One location for both, as a test or a caller that names the file gets.
TSettingsLocation FixedSettingsLocation(const QString &path);

// The user's own folder for this program's settings: on Linux
// ~/.config/tessaly, on Windows the user's local application-data folder.
QString PerUserSettingsFolder();

// SaveSettings into location.SavePath, creating the per-user folder first when
// it is missing.
TWriteResult SaveSettings(const TSettingsLocation &location, const TSettingsValues &values);

// How many image tools a batch runs at once, as the key "Tools at once" of the
// section "Batch" says: 0 (or no key, or a value that is no number) lets the
// batch choose from the machine; 1 runs the files one after another. Read from
// the file the close writes when it exists, else from the one offered at
// start-up. The window has no control for it; the key is the user's own and
// the close leaves it as it is.
int ReadToolsAtOnce(const TSettingsLocation &location);

// After the user declined the last configuration: writes only the keys whose
// value differs from `shown`, what the window showed right after the answer,
// so a key the user left alone keeps what the file held. Nothing changed:
// nothing is written and the file stays byte for byte.
TWriteResult SaveChangedSettings(const TSettingsLocation &location, const TSettingsValues &values,
                                 const TSettingsValues &shown);

// Removes what killed runs of the program left where it knows to look: its
// private folders in the temporary folder, and its work folders in the last
// destination folder the settings files of `location` name (the one written
// at the close and the one offered at start-up). Each goes only as
// RemoveOrphanedFolders (PutInPlace.h) allows: the program's own, of this
// machine and boot, its program gone, no link followed, no mount entered.
// Nothing is applied to the window and nothing else is touched. Returns how
// many work folders went.
int RemoveLeftoversOfKilledRuns(const TSettingsLocation &location);

// RemoveLeftoversOfKilledRuns on a thread of its own, returning at once: a
// destination on a share that stops answering holds neither the caller nor
// the program's exit (the thread is not waited for).
void StartRemovingLeftoversOfKilledRuns(const TSettingsLocation &location);
