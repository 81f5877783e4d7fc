#pragma once

// Small widgets that stand in for the classic desktop controls the window is
// drawn with: a drive box, a folder tree list, a file list, a radio group that
// can have no item chosen, and the 3 x 3 placement grid.

#include "Disk.h" // IsUserVolume
#include "FolderListing.h"
#include "WatermarkJob.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QIcon>
#include <QListView>
#include <QProxyStyle>
#include <QTreeWidget>
#include <array>
#include <functional>

class QAbstractButton;
class QButtonGroup;
class QToolButton;

// The mounted volumes: drive letters on Windows, mount points elsewhere, as
// IsUserVolume picks them.
// Draws a progress bar flat: a framed groove in the base colour and the part
// done in the highlight colour, edge to edge, so the bar paints over all of
// itself and nothing behind it is painted again. The desktop styles' shaded,
// rounded bars cost more to paint than the rest of the program's work on a
// file, and the bar changes with every file of a batch. Everything else is
// drawn by the application's style.
class TFlatProgressStyle : public QProxyStyle
{
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};

class TDriveComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TDriveComboBox(QWidget *parent = nullptr);

    // Root of the volume that holds `path` (native separators).
    static QString DriveOf(const QString &path);
    // How the box shows the volume at `root`: its label and its place, or
    // the place alone when it has no label.
    static QString EntryText(const QString &root);

    // Reads the mounted volumes again; the chosen one stays chosen. Runs by
    // itself whenever the mount table changes, and when the list opens.
    void Refresh();
    void showPopup() override;
    QString Drive() const;
    // Shows the volume of `path`, without raising DriveChanged.
    void SetDriveOf(const QString &path);

signals:
    // The user picked another volume.
    void DriveChanged();

private:
    void OnActivated(int index);
    int m_lastIndex = -1;
};

// The current folder's ancestors from its volume's root down, then its
// subfolders, indented as a tree. Opening an entry (double-click or Enter)
// makes it the current folder.
class TDirectoryListBox : public QTreeWidget
{
    Q_OBJECT

public:
    explicit TDirectoryListBox(QWidget *parent = nullptr);

    // The current folder, escaped where its path is not valid UTF-8 (see
    // LocalNames.h); the entries show such bytes as U+FFFD.
    QString Directory() const { return m_directory; }
    // What the current folder held when it was opened.
    const TFolderListing &Listing() const { return m_listing; }

    // Makes `path` the current folder. A folder that cannot be opened leaves
    // everything as it was and gives the reason; empty on success.
    QString SetDirectory(const QString &path);
    // Makes the folder of a listing already read the current folder.
    void ShowListing(TFolderListing listing);
    // Reads the current folder again and shows what changed, keeping the
    // highlighted entry when it is still there. False when the folder cannot
    // be read any more: the list then stays as it was.
    bool Reread();

signals:
    // The current folder changed.
    void Changed();
    // Opening an entry failed: the reason.
    void OpenFailed(const QString &reason);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void OnActivated(QTreeWidgetItem *item);
    QString m_directory;
    TFolderListing m_listing;
    QTreeWidgetItem *m_directoryItem = nullptr; // the entry of m_directory
};

// The regular files of one folder, sorted as a person expects, with icons by
// type. Names that are not valid UTF-8 show U+FFFD for each such byte.
class TFileListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // Escaped names, as TFolderListing holds them.
    void SetNames(QStringList names);
    const QStringList &Names() const { return m_names; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QIcon IconFor(const QString &name) const;
    QStringList m_names;
    mutable QHash<QString, QIcon> m_iconBySuffix;
};

class TFileListBox : public QListView
{
    Q_OBJECT

public:
    explicit TFileListBox(QWidget *parent = nullptr);

    QString Directory() const { return m_directory; }
    // Shows the files of a folder already read.
    void ShowFiles(const TFolderListing &listing);
    // Shows a new read of the folder already shown: the selected files that
    // are still there stay selected, the highlighted one stays highlighted,
    // and Change is raised when the number of selected files changed.
    void UpdateFiles(const TFolderListing &listing);

    int Count() const;
    // The name as the list shows it.
    QString Name(int index) const;
    bool Selected(int index) const;
    int SelCount() const;
    // Every row, in order: the shown name, whether it is selected, and for a
    // name that is not valid UTF-8 its bytes (ListedNameOf in LocalNames.h).
    QList<TListedName> Entries() const;
    void SetSelected(int index, bool selected);

signals:
    // The selection changed.
    void Change();
    // Files or a folder were dropped on the list (from a file manager): their
    // local paths, in the order given.
    void PathsDropped(const QStringList &paths);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Local files and folders may be dropped; anything else is refused.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    TFileListModel *m_model;
    QString m_directory;
};

// A titled group of radio buttons with an item index; -1 means none chosen.
// The items are its QRadioButton children.
class TRadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    explicit TRadioGroup(QWidget *parent = nullptr);

    // Takes the QRadioButton children, in creation order, as the items.
    void CollectItems();

    int ItemIndex() const;
    void SetItemIndex(int index);

signals:
    // The user chose an item.
    void Click();

protected:
    // Tab into the group lands on the chosen item, where the arrow keys start.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QButtonGroup *m_group;
};

// The button of the 3 x 3 grid (0 to 8, row by row) an arrow key moves to from
// `index`: one step up, down, left or right, staying put at the grid's edge.
// Any other key stays put too.
int GridNeighbour(int index, int key);

// A set of buttons that is one stop for Tab, as a group of radio buttons is:
// Tab lands on the button that is down (else the one that had the focus last,
// else the first), the arrow keys move the focus inside the set (`neighbour`
// gives the button an arrow key leads to from a button), and the next Tab
// leaves it. A click gives a button the focus. With `choose`, an arrow key
// also presses the button it moves to, as in a group of radio buttons (a
// button already down stays down).
class TButtonSetFocus : public QObject
{
    Q_OBJECT

public:
    TButtonSetFocus(QList<QAbstractButton *> buttons, std::function<int(int index, int key)> neighbour,
                    QObject *parent = nullptr, bool choose = false);

    // The button Tab lands on when the focus comes from outside the set.
    QAbstractButton *TabStop() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Makes the button at `index` the set's only stop for Tab.
    void MakeStop(int index);
    // Puts the stop on the button that is down, or the one last focused.
    void ResetStop();
    QList<QAbstractButton *> m_buttons;
    std::function<int(int, int)> m_neighbour;
    bool m_choose = false;
    int m_last = 0;
};

// The button of a row (0 to count - 1) Left or Right leads to from `index`,
// staying put at the row's ends; any other key stays put.
int RowNeighbour(int index, int count, int key);

// The nine flat toggle buttons of the placement grid: pressing one releases the
// others, pressing the one that is down releases it too. The grid is one Tab
// stop; the arrow keys move the focus across it in two dimensions.
class TPositionGrid : public QObject
{
    Q_OBJECT

public:
    TPositionGrid(const std::array<QToolButton *, kPositionCount> &buttons, QObject *parent = nullptr);

    TGridState State() const;
    std::optional<PositionWord> ReadPositionWord() const;
    void SetPositionFromWord(const QString &word);

private:
    void OnClicked(int index, bool checked);
    std::array<QToolButton *, kPositionCount> m_buttons;
};
