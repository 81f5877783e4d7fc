/*
 * Implements the window's controls on top of Qt: a volume box, a folder tree, a file list, radio
 * and button groups with one Tab stop, a placement grid and a flat progress bar style. The folder
 * tree turns a path into a TFolderListing through ListFolder, and the file list shows such a
 * listing without reading the disk itself. Paths and names are kept in their escaped form and pass
 * through ShownName only for display, so what is stored can still be used to open a folder. User
 * actions raise the widgets' own signals, while setters such as SetDriveOf and SetItemIndex change
 * state without raising theirs.
 */
#include "Widgets.h"

#include "Disk.h"
#include "LocalNames.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QStorageInfo>
#include <QStyleOption>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <algorithm>

namespace {

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The nearest folder up from `path` (the folder itself included) that Qt's
// file classes can reach: one whose path holds no bytes that are not UTF-8.
QString ReachableAncestor(const QString &path)
{
    // Climbs one level at a time until the path holds no such bytes: with a bad byte in X,
    // /mnt/card/X/DCIM goes to /mnt/card/X and then to /mnt/card. The check for a parent equal to
    // the folder ends the loop at the root, which is its own parent.
    QString folder = QDir::cleanPath(path);
    while (HasLocalBytes(folder)) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    return folder;
}

// A list with the keyboard focus shows it with a frame inside its border,
// in the selection's colour, even when it is empty or nothing in it is current.
// At a scale that is not a whole number (150 %) the inside of a list is
// rounded outwards to whole device pixels, and filling it covered lines of
// the list's frame. The list fills its whole face itself, under the frame,
// and the inside draws only its entries.
void FillUnderTheFrame(QAbstractScrollArea *list)
{
    list->setBackgroundRole(QPalette::Base);
    list->setAutoFillBackground(true);
    list->viewport()->setAutoFillBackground(false);
}

// Must run after the base class has painted, or the entries would be drawn over the frame. It
// opens its own painter on the viewport, which Qt allows only during a paint event.
void PaintFocusFrame(QAbstractScrollArea *list)
{
    if (!list->hasFocus())
        return;
    QPainter painter(list->viewport());
    painter.setPen(QPen(list->palette().color(QPalette::Highlight), 1, Qt::DotLine));
    // A one pixel pen draws the right and bottom edges one pixel beyond the rectangle's size. For
    // a viewport 100 pixels wide the rectangle is made 99 wide, so its right edge falls on the
    // last visible column, 99.
    painter.drawRect(list->viewport()->rect().adjusted(0, 0, -1, -1));
}

} // namespace

// ---------------------------------------------------------------------------
// TDriveComboBox

TDriveComboBox::TDriveComboBox(QWidget *parent) : QComboBox(parent)
{
    Refresh();
    // Qt raises activated for a choice made by the user, not for setCurrentIndex, so Refresh and
    // SetDriveOf can move the selection without reaching OnActivated.
    connect(this, &QComboBox::activated, this, &TDriveComboBox::OnActivated);
    // A card put in or a stick taken out shows at once where the system
    // tells of it.
    WatchMounts(this, [this] { Refresh(); });
}

void TDriveComboBox::showPopup()
{
    // Where the mount table cannot be watched, the list is read when it opens.
    Refresh();
    QComboBox::showPopup();
}

QString TDriveComboBox::EntryText(const QString &root)
{
    // "EOS_DIGITAL (/media/maria/EOS_DIGITAL)": the volume's label, then its place.
    const QStorageInfo volume(QDir::fromNativeSeparators(root));
    const QString label = volume.isValid() ? volume.name() : QString();
    // A label that only repeats the root would show the same text twice, so the root then stands
    // alone.
    if (label.isEmpty() || label == root)
        return root;
    return QStringLiteral("%1 (%2)").arg(label, root);
}

QString TDriveComboBox::DriveOf(const QString &path)
{
    // The volume is looked up through a folder Qt can reach. If Qt finds no valid volume there,
    // the file system's root is the answer, so the result is a usable root either way.
    const QStorageInfo storage(ReachableAncestor(path));
    if (storage.isValid())
        return Native(storage.rootPath());
    return Native(QDir(path).rootPath());
}

void TDriveComboBox::Refresh()
{
    // Taken before the box is emptied, since Drive() reads the current entry.
    const QString current = Drive();
    QStringList roots;
    // Containers mount single files too; only folders can be browsed.
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir() &&
            IsUserVolume(volume.rootPath(), volume.fileSystemType()))
            roots << Native(volume.rootPath());
    }
    // A mount point can appear more than once in the mount table. Sorting matters for more than
    // looks: the comparison with the shown entries below goes by order, so an unsorted list could
    // look changed when it is not.
    roots.removeDuplicates();
    std::sort(roots.begin(), roots.end());
    QStringList shown;
    for (int i = 0; i < count(); ++i)
        shown << itemData(i).toString();
    // Leaving an unchanged box alone avoids rebuilding it each time it opens. The test for a
    // current entry lets the first fill through, when nothing has been chosen yet.
    if (shown == roots && !current.isEmpty())
        return; // nothing came or went
    clear();
    // The entry chosen stays chosen, whatever came or went around it.
    const QSignalBlocker quiet(this);
    for (const QString &root : roots)
        addItem(EntryText(root), root);
    // Goes through SetDriveOf because the chosen volume's index may have shifted, and m_lastIndex
    // has to follow it. If the volume is not among the roots, SetDriveOf adds an entry for the one
    // DriveOf finds.
    if (!current.isEmpty())
        SetDriveOf(current);
}

QString TDriveComboBox::Drive() const
{
    return currentData().toString();
}

void TDriveComboBox::SetDriveOf(const QString &path)
{
    const QString root = DriveOf(path);
    // Entries are matched by their stored root, not by their text, which may carry a label. A
    // volume that Refresh left out, such as one IsUserVolume turns down, gets an entry of its own
    // at the end.
    int index = findData(root);
    if (index < 0) {
        addItem(EntryText(root), root);
        index = count() - 1;
    }
    setCurrentIndex(index);
    m_lastIndex = index;
}

void TDriveComboBox::OnActivated(int index)
{
    // Qt raises activated even when the user picks the entry already shown, and by then the
    // current index has changed. The index is therefore remembered here, so that DriveChanged
    // means a different entry was picked.
    if (index == m_lastIndex)
        return;
    m_lastIndex = index;
    emit DriveChanged();
}

// ---------------------------------------------------------------------------
// TDirectoryListBox

TDirectoryListBox::TDirectoryListBox(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    // The user cannot fold the tree; expandAll in ShowListing still opens it from code. With
    // expanding on a double click switched off too, a double click only activates the entry.
    setItemsExpandable(false);
    setIndentation(10);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(false);
    FillUnderTheFrame(this);
    connect(this, &QTreeWidget::itemActivated, this, &TDirectoryListBox::OnActivated);
}

// Reads the folder first and touches the tree only when that worked, which is why a failure leaves
// the old folder, entries and listing in place.
QString TDirectoryListBox::SetDirectory(const QString &path)
{
    TResult<TFolderListing, TFolderCheck::TProblem> listing = ListFolder(path);
    if (!listing)
        return listing.Problem().Text;
    ShowListing(std::move(listing.Value()));
    return {};
}

void TDirectoryListBox::ShowListing(TFolderListing listing)
{
    const QString folder = listing.Folder;
    const QStringList &subfolders = listing.Subfolders;

    // The chain from the volume's root down to the folder, made from the path
    // alone: a folder up the chain may have a name Qt cannot reach it by.
    QString root = QDir::cleanPath(QStorageInfo(ReachableAncestor(folder)).rootPath());
    // The volume's root must be a prefix of the folder for the walk below to meet it. Where it is
    // not, the file system's root takes its place.
    if (root.isEmpty() || !folder.startsWith(root))
        root = QDir::cleanPath(QDir(folder).rootPath());
    QStringList chain{folder};
    // Walks upwards and puts each parent in front. For /mnt/card/DCIM/100 on a volume at /mnt/card
    // the chain becomes /mnt/card, /mnt/card/DCIM, /mnt/card/DCIM/100. A folder that is the
    // volume's root gives a chain of one. The parent check stops the walk at the top if it never
    // meets the root.
    for (QString up = QDir::cleanPath(folder); up != root;) {
        const QString parent = QFileInfo(up).path();
        if (parent == up)
            break;
        up = parent;
        chain.prepend(up);
    }

    const QFileIconProvider icons;
    const QIcon folderIcon = icons.icon(QFileIconProvider::Folder);
    // Deletes every item, so any QTreeWidgetItem pointer held from before, m_directoryItem
    // included, is invalid until it is set again below.
    clear();
    QTreeWidgetItem *parentItem = nullptr;
    QTreeWidgetItem *currentItem = nullptr;
    for (const QString &step : chain) {
        // The first entry shows its whole path in native form, the ones under it only their last
        // part. The full path goes into the item's user data, which OnActivated and Reread rely
        // on.
        const QString name = ShownName(parentItem ? QFileInfo(step).fileName() : Native(step));
        auto *item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(this);
        item->setText(0, name);
        item->setIcon(0, folderIcon);
        item->setData(0, Qt::UserRole, step);
        parentItem = item;
        currentItem = item;
    }
    for (const QString &name : subfolders) {
        auto *item = new QTreeWidgetItem(currentItem);
        item->setText(0, ShownName(name));
        item->setIcon(0, folderIcon);
        item->setData(0, Qt::UserRole, QDir(folder).filePath(name));
    }
    expandAll();
    m_directoryItem = currentItem;
    setCurrentItem(currentItem);
    scrollToItem(currentItem);

    // Compared before m_directory is overwritten. The signal comes last, so that a slot calling
    // Directory() or Listing() gets the new folder. The listing is moved only here because the
    // loop over the subfolders still reads from it by reference.
    const bool changed = folder != m_directory;
    m_directory = folder;
    m_listing = std::move(listing);
    if (changed)
        emit Changed();
}

void TDirectoryListBox::paintEvent(QPaintEvent *event)
{
    QTreeWidget::paintEvent(event);
    PaintFocusFrame(this);
}

bool TDirectoryListBox::Reread()
{
    if (m_directory.isEmpty())
        return false;
    TResult<TFolderListing, TFolderCheck::TProblem> read = ListFolder(m_directory);
    if (!read)
        return false;
    TFolderListing &listing = read.Value();
    // Both lists are compared, since a change in the files alone must also reach m_listing. With
    // nothing new the tree is not rebuilt, and the highlight and scroll position stay untouched.
    if (listing.Subfolders == m_listing.Subfolders && listing.Files == m_listing.Files)
        return true;
    // Remembered as a path, not as an item, because ShowListing deletes the items.
    const QString highlighted = currentItem() ? currentItem()->data(0, Qt::UserRole).toString() : QString();
    const int scrolled = verticalScrollBar()->value();
    ShowListing(std::move(listing));
    // Looks for the entry with the remembered path. If it is gone, the highlight stays on the
    // current folder's entry, where ShowListing put it.
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() == highlighted) {
            setCurrentItem(*it);
            break;
        }
    }
    // Comes last because ShowListing and setCurrentItem may both scroll. A value beyond the new
    // end is limited by the scroll bar.
    verticalScrollBar()->setValue(scrolled);
    return true;
}

void TDirectoryListBox::OnActivated(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // The path is read from the item before SetDirectory runs. On success the tree is rebuilt and
    // the item no longer exists, so it must not be used after this call.
    const QString problem = SetDirectory(item->data(0, Qt::UserRole).toString());
    if (problem.isEmpty())
        return;
    // The click that opened the entry also highlighted it: point back at the
    // folder that is still the current one.
    setCurrentItem(m_directoryItem);
    emit OpenFailed(problem);
}

// ---------------------------------------------------------------------------
// TFileListModel / TFileListBox

void TFileListModel::SetNames(QStringList names)
{
    // The reset pair tells attached views that every row is replaced. Indexes and selections from
    // before do not survive it, so UpdateFiles saves them as names first.
    beginResetModel();
    m_names = std::move(names);
    endResetModel();
}

int TFileListModel::rowCount(const QModelIndex &parent) const
{
    // A list has rows only under the invisible root; a valid parent is a row, and rows have no
    // children.
    return parent.isValid() ? 0 : m_names.size();
}

QVariant TFileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_names.size())
        return {};
    if (role == Qt::DisplayRole)
        return ShownName(m_names[index.row()]);
    if (role == Qt::DecorationRole)
        return IconFor(ShownName(m_names[index.row()]));
    return {};
}

// Icons come from the file's type as its name tells it; files are not opened.
QIcon TFileListModel::IconFor(const QString &name) const
{
    // The suffix is the part after the last dot, in lower case: "photo.JPG" gives "jpg". A dot in
    // first place starts a hidden name, not a suffix, so ".profile" and "README" both count as
    // having none.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    // Icons are kept by suffix: the first name with a suffix decides the icon for later ones, so a
    // folder of a thousand jpg files needs one lookup. The hash is mutable because data() is
    // const.
    auto found = m_iconBySuffix.constFind(suffix);
    if (found != m_iconBySuffix.constEnd())
        return *found;

    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // Tries the theme's icon for the exact type, then the one for its general kind, and at last
    // the platform's plain file icon, for desktops whose theme has neither.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    m_iconBySuffix.insert(suffix, icon);
    return icon;
}

TFileListBox::TFileListBox(QWidget *parent) : QListView(parent), m_model(new TFileListModel(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 16));
    FillUnderTheFrame(this);
    setAcceptDrops(true);
    // Drag events over a scroll area arrive at its viewport, so that must accept drops as well as
    // the list itself.
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    // Has to follow setModel, which gives the view a new selection model; a connection made
    // earlier would be to another object.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFileListBox::Change);
}

namespace {

// The local paths a drag carries, or none when it carries anything else.
QStringList DroppedPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        // One address that is not a local file refuses the whole drag: two local files and one web
        // address give an empty list, not two paths.
        if (!url.isLocalFile())
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}

} // namespace

void TFileListBox::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event); // an entering drag is weighed as a moving one
}

void TFileListBox::dragMoveEvent(QDragMoveEvent *event)
{
    if (DroppedPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Answers with a copy even if the source proposed a move, so the source is not told that its
    // files were moved.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TFileListBox::dropEvent(QDropEvent *event)
{
    const QStringList paths = DroppedPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // Nothing is moved or copied: the files are only opened.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit PathsDropped(paths);
}

void TFileListBox::ShowFiles(const TFolderListing &listing)
{
    // Asked before the names are replaced, because the reset clears the selection and the answer
    // would then be no.
    const bool hadSelection = selectionModel()->hasSelection();
    m_directory = listing.Folder;
    m_model->SetNames(listing.Files);
    scrollToTop();
    // A model reset drops the selection without a selectionChanged signal.
    if (hadSelection)
        emit Change();
}

void TFileListBox::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    PaintFocusFrame(this);
}

void TFileListBox::UpdateFiles(const TFolderListing &listing)
{
    if (listing.Folder != m_directory) {
        ShowFiles(listing);
        return;
    }
    if (listing.Files == m_model->Names())
        return;
    // A reference to the model's own list, not a copy. Everything taken from the old names must be
    // read before SetNames below, after which it shows the new ones.
    const QStringList &before = m_model->Names();
    // Rows shift when files come or go, so the selection and the current entry are carried over by
    // name.
    QSet<QString> selected;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        selected.insert(before.value(index.row()));
    const QString current = currentIndex().isValid() ? before.value(currentIndex().row()) : QString();
    const int selectedBefore = selected.size();
    const int scrolled = verticalScrollBar()->value();
    int selectedAfter = 0;
    {
        // Holds back the selection model's signals while the selection is rebuilt, so listeners do
        // not see steps in between. Change is raised once at the end, if at all.
        const QSignalBlocker quiet(selectionModel());
        m_model->SetNames(listing.Files);
        const QStringList &names = m_model->Names();
        QItemSelection selection;
        for (int row = 0; row < names.size(); ++row) {
            if (selected.contains(names[row])) {
                selection.select(m_model->index(row), m_model->index(row));
                ++selectedAfter;
            }
        }
        // Stays at -1 when there was no current entry or its file is gone. NoUpdate moves the
        // current entry without selecting it.
        const int currentRow = current.isNull() ? -1 : int(names.indexOf(current));
        if (currentRow >= 0)
            selectionModel()->setCurrentIndex(m_model->index(currentRow), QItemSelectionModel::NoUpdate);
        selectionModel()->select(selection, QItemSelectionModel::Select);
    }
    verticalScrollBar()->setValue(scrolled);
    // The view did not hear the blocked selection signals, so it is told to repaint here.
    viewport()->update();
    // The files selected now are among those selected before, so equal numbers mean the same
    // files. With three selected and one deleted, 3 becomes 2 and Change is raised; a new file
    // leaves it at 3 and raises nothing.
    if (selectedAfter != selectedBefore)
        emit Change();
}

int TFileListBox::Count() const
{
    return m_model->rowCount();
}

QString TFileListBox::Name(int index) const
{
    // value() gives an empty string for an index outside the list, where the [] operator would not
    // be allowed.
    return ShownName(m_model->Names().value(index));
}

bool TFileListBox::Selected(int index) const
{
    return selectionModel()->isRowSelected(index, {});
}

int TFileListBox::SelCount() const
{
    return selectionModel()->selectedRows().size();
}

QList<TListedName> TFileListBox::Entries() const
{
    QList<TListedName> entries;
    const QStringList &names = m_model->Names();
    entries.reserve(names.size());
    for (const QString &name : names)
        entries.append(ListedNameOf(name));
    // Works because the loop above appended exactly one entry for each row, so a row number is
    // also the index into entries.
    for (const QModelIndex &index : selectionModel()->selectedRows())
        entries[index.row()].Selected = true;
    return entries;
}

void TFileListBox::SetSelected(int index, bool selected)
{
    // Adds or removes this one row and leaves the rest of the selection alone. A real change comes
    // back as selectionChanged and so raises Change.
    selectionModel()->select(m_model->index(index),
                             selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

// ---------------------------------------------------------------------------
// TRadioGroup

TRadioGroup::TRadioGroup(QWidget *parent) : QGroupBox(parent), m_group(new QButtonGroup(this))
{
    // buttonClicked comes from clicks, not from setChecked, so SetItemIndex does not raise Click.
    connect(m_group, &QButtonGroup::buttonClicked, this, [this] { emit Click(); });
}

void TRadioGroup::CollectItems()
{
    // Each new button's number is the size of the group before it joins: 0, 1, 2 and so on.
    // Buttons already in the group are skipped, so a second call only adds later ones and keeps
    // the numbers given. Radio buttons nested deeper than direct children are not taken.
    for (QRadioButton *radio : findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!m_group->buttons().contains(radio)) {
            m_group->addButton(radio, m_group->buttons().size());
            radio->installEventFilter(this);
        }
    }
}

bool TRadioGroup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        QAbstractButton *chosen = m_group->checkedButton();
        // Only focus that arrives by Tab or Shift+Tab is sent on; a mouse click keeps the button
        // it hit. The move is queued so that the present focus change can finish first, and since
        // the chosen button is the call's context, the call is dropped if that button is deleted
        // meanwhile.
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && chosen &&
            chosen != watched && chosen->isVisible() && chosen->isEnabled())
            QMetaObject::invokeMethod(
                chosen, [chosen, reason] { chosen->setFocus(reason); }, Qt::QueuedConnection);
    }
    return QGroupBox::eventFilter(watched, event);
}

int TRadioGroup::ItemIndex() const
{
    // checkedId gives -1 when no button is checked, which is this class's value for none chosen.
    return m_group->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    // An index without a button, -1 among them, finds nothing and leads to the part below that
    // clears the choice.
    QAbstractButton *button = m_group->button(index);
    if (button) {
        button->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its last button: lift it for a moment.
    m_group->setExclusive(false);
    for (QAbstractButton *b : m_group->buttons())
        b->setChecked(false);
    m_group->setExclusive(true);
}

// ---------------------------------------------------------------------------
// TPositionGrid

int GridNeighbour(int index, int key)
{
    // From index 5, in row 1 and column 2, Up gives 2, Down 8 and Left 4, while Right stays at 5
    // and does not wrap to the next row.
    const int row = index / 3;
    const int column = index % 3;
    switch (key) {
    case Qt::Key_Up:
        return row > 0 ? index - 3 : index;
    case Qt::Key_Down:
        return row < 2 ? index + 3 : index;
    case Qt::Key_Left:
        return column > 0 ? index - 1 : index;
    case Qt::Key_Right:
        return column < 2 ? index + 1 : index;
    default:
        return index;
    }
}

int RowNeighbour(int index, int count, int key)
{
    // In a row of four, Right from 3 stays at 3 and Left from 0 stays at 0.
    if (key == Qt::Key_Left)
        return std::max(0, index - 1);
    if (key == Qt::Key_Right)
        return std::min(count - 1, index + 1);
    return index;
}

TButtonSetFocus::TButtonSetFocus(QList<QAbstractButton *> buttons, std::function<int(int, int)> neighbour,
                                 QObject *parent, bool choose)
    : QObject(parent), m_buttons(std::move(buttons)), m_neighbour(std::move(neighbour)), m_choose(choose)
{
    for (QAbstractButton *button : m_buttons) {
        button->installEventFilter(this);
        // A button that is gone is no longer part of the set.
        connect(button, &QObject::destroyed, this, [this, button] { m_buttons.removeAll(button); });
        // A button pressed or released from code moves the Tab stop too. While one of the buttons
        // has the focus the stop stays there, and FocusOut sets it afresh later.
        connect(button, &QAbstractButton::toggled, this, [this] {
            if (!std::any_of(m_buttons.begin(), m_buttons.end(),
                             [](const QAbstractButton *b) { return b->hasFocus(); }))
                ResetStop();
        });
    }
    ResetStop();
}

QAbstractButton *TButtonSetFocus::TabStop() const
{
    for (QAbstractButton *button : m_buttons) {
        // The stop is not stored anywhere but in the buttons' focus policies: MakeStop gives one
        // StrongFocus, which includes Tab, and the others ClickFocus, which does not.
        if (button->focusPolicy() & Qt::TabFocus)
            return button;
    }
    return nullptr;
}

void TButtonSetFocus::MakeStop(int index)
{
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setFocusPolicy(i == index ? Qt::StrongFocus : Qt::ClickFocus);
}

void TButtonSetFocus::ResetStop()
{
    // Starts from the button focused last, 0 at first, and lets a checked button override it. If
    // several are checked, the last of them wins.
    int stop = m_last;
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i]->isChecked())
            stop = i;
    }
    MakeStop(stop);
}

// Watches the buttons to move the Tab stop with the focus and to take over the arrow keys. Focus
// events are only observed and go on to the button; a plain arrow key is consumed.
bool TButtonSetFocus::eventFilter(QObject *watched, QEvent *event)
{
    // A button being destroyed (it loses the focus on its way out) is no
    // button any more: the set leaves it alone.
    if (!qobject_cast<QAbstractButton *>(watched))
        return QObject::eventFilter(watched, event);
    // Compared as objects: a button being destroyed is no button any more.
    const auto found = std::find_if(m_buttons.cbegin(), m_buttons.cend(),
                                    [watched](const QAbstractButton *button) { return button == watched; });
    const int index = found == m_buttons.cend() ? -1 : int(found - m_buttons.cbegin());
    if (index < 0)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        // While the focus is inside the set, the focused button is its stop:
        // Tab and Shift+Tab leave the set from there.
        m_last = index;
        MakeStop(index);
        break;
    case QEvent::FocusOut: {
        // When the focus goes to another button of the set, that button's FocusIn places the stop.
        // Only when it leaves the set, or nothing has the focus, does the stop return to the
        // checked button.
        QWidget *next = QApplication::focusWidget();
        if (!next || std::none_of(m_buttons.cbegin(), m_buttons.cend(),
                                  [next](const QAbstractButton *button) { return button == next; }))
            ResetStop();
        break;
    }
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Arrows on the number pad carry the keypad modifier and count as plain ones. With Shift,
        // Ctrl or Alt the key goes on to the button.
        if (key->modifiers() & ~Qt::KeypadModifier)
            break;
        if (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down && key->key() != Qt::Key_Left &&
            key->key() != Qt::Key_Right)
            break;
        // The buttons' own arrow handling would walk the whole window's chain.
        QAbstractButton *to = m_buttons.value(m_neighbour(index, key->key()));
        // A hidden or disabled neighbour, or an index without a button, leaves the focus where it
        // is. The key is still consumed, so the button's own handling does not run.
        if (to && to->isVisible() && to->isEnabled()) {
            to->setFocus(Qt::TabFocusReason);
            // Uses click() and not setChecked, because the clicked signal is what makes
            // TPositionGrid release the other buttons. A button already down is left out, as a
            // click would release it.
            if (m_choose && to->isCheckable() && !to->isChecked())
                to->click();
        }
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

TPositionGrid::TPositionGrid(const std::array<QToolButton *, kPositionCount> &buttons, QObject *parent)
    : QObject(parent), m_buttons(buttons)
{
    for (int i = 0; i < kPositionCount; ++i) {
        m_buttons[i]->setCheckable(true);
        // Qt's own exclusivity would not let the last pressed button be released, so it is off and
        // OnClicked releases the others.
        m_buttons[i]->setAutoExclusive(false);
        connect(m_buttons[i], &QToolButton::clicked, this,
                [this, i](bool checked) { OnClicked(i, checked); });
    }
    // The arrow keys choose, as in a group of radio buttons.
    new TButtonSetFocus(QList<QAbstractButton *>(m_buttons.begin(), m_buttons.end()), &GridNeighbour, this, true);
}

void TPositionGrid::OnClicked(int index, bool checked)
{
    if (!checked)
        return; // the button that was down is up now: all up is allowed
    // setChecked raises toggled but not clicked, so releasing the others does not call this method
    // again.
    for (int i = 0; i < kPositionCount; ++i) {
        if (i != index)
            m_buttons[i]->setChecked(false);
    }
}

TGridState TPositionGrid::State() const
{
    TGridState state{};
    for (int i = 0; i < kPositionCount; ++i)
        state[i] = m_buttons[i]->isChecked();
    return state;
}

std::optional<PositionWord> TPositionGrid::ReadPositionWord() const
{
    // The leading colons pick the free function; without them the name would mean this method.
    return ::ReadPositionWord(State());
}

void TPositionGrid::SetPositionFromWord(const QString &word)
{
    // Works on a copy of the present state, so a word the free function turns down leaves the
    // buttons as they are.
    TGridState state = State();
    if (!::SetPositionFromWord(state, word))
        return;
    for (int i = 0; i < kPositionCount; ++i)
        m_buttons[i]->setChecked(state[i]);
}

void TFlatProgressStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                     const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
    // A busy bar (no range) keeps the style's moving picture.
    if (!bar || bar->minimum >= bar->maximum)
        return QProxyStyle::drawControl(element, option, painter, widget);
    const QPalette &palette = bar->palette;
    switch (element) {
    case CE_ProgressBar:
        // Both calls come back to this method and end in the cases below.
        drawControl(CE_ProgressBarGroove, option, painter, widget);
        drawControl(CE_ProgressBarContents, option, painter, widget);
        return;
    case CE_ProgressBarGroove:
        // Fills the whole bar in the frame's colour, then all but its outermost pixel in the base
        // colour, which leaves a frame one pixel wide.
        painter->fillRect(bar->rect, palette.color(QPalette::Dark));
        painter->fillRect(bar->rect.adjusted(1, 1, -1, -1), palette.color(QPalette::Base));
        return;
    case CE_ProgressBarContents: {
        const QRect inside = bar->rect.adjusted(2, 2, -2, -2);
        // Progress outside the range is limited to it first; a bar not yet started can report one
        // below its minimum, which then counts as 0 done.
        const qint64 done = qint64(qBound(bar->minimum, bar->progress, bar->maximum)) - bar->minimum;
        // A bar 204 pixels wide has 200 inside; at 20 of 0 to 50 the part done is 200 * 20 / 50 =
        // 80 pixels. The 64-bit type keeps the product and the range from overflowing an int.
        const int width = int(inside.width() * done / (qint64(bar->maximum) - bar->minimum));
        if (width <= 0)
            return;
        QRect part(inside.topLeft(), QSize(width, inside.height()));
        // In a right-to-left layout the part keeps its width and grows from the right edge.
        if (bar->direction == Qt::RightToLeft)
            part.moveRight(inside.right());
        painter->fillRect(part, palette.color(QPalette::Highlight));
        return;
    }
    case CE_ProgressBarLabel:
        if (!bar->textVisible)
            return;
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
