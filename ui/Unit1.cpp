#include "Unit1.h"

#include "BatchTime.h"
#include "FilePath.h"
#include "FileRoute.h"
#include "LargePreview.h"
#include "LocalNames.h"
#include "Preview.h"
#include "ProfileFile.h"
#include "Prompts.h"
#include "PutInPlace.h"
#include "StartArguments.h"
#include "StartChecks.h"
#include "ToolPaths.h"
#include "Widgets.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

const QColor kAccent(70, 99, 158);
const QString kVersion = QStringLiteral("1.0.0.0");

// The window was drawn for Tahoma. Debian's fonts-wine ships a compatible one
// outside fontconfig's folders; use it where it is, the platform's sans font
// elsewhere.
QString WindowFontFamily()
{
    static const QString family = [] {
        QString found;
        for (const char *file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
            if (!QFile::exists(QString::fromLatin1(file)))
                continue;
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (found.isEmpty() && !families.isEmpty())
                found = families.first();
        }
        if (found.isEmpty() && QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
            found = QStringLiteral("Tahoma");
        if (found.isEmpty())
            found = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        return found;
    }();
    return family;
}

QFont WindowFont(int pixels, bool bold = false)
{
    QFont font(WindowFontFamily());
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void Paint(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

// "description|mask" as the window stores it, in the form Qt's dialogs take.
QString DialogFilter(const QString &stored)
{
    const QString description = stored.section(QLatin1Char('|'), 0, 0);
    const QString mask = stored.section(QLatin1Char('|'), 1, 1);
    if (mask.isEmpty() || description.endsWith(QLatin1Char('(') + mask + QLatin1Char(')')))
        return description;
    return description + QStringLiteral(" (") + QString(mask).replace(QLatin1Char(';'), QLatin1Char(' ')) +
           QLatin1Char(')');
}

// Where the open-picture dialog starts: the folder of the picture the box
// names, else the user's pictures folder, else the home folder.
QString PictureDialogFolder(const QString &named)
{
    if (!named.trimmed().isEmpty()) {
        const QFileInfo picture(QDir::fromNativeSeparators(named.trimmed()));
        if (picture.isAbsolute() && QFileInfo(picture.absolutePath()).isDir())
            return picture.absolutePath();
    }
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

// The contrast of two colours as the accessibility guidelines (WCAG 2)
// measure it: 1 (the same) to 21 (black on white); text wants 4.5.
double ContrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &color) {
        const auto linear = [](double c) {
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
               0.0722 * linear(color.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The watermark picture as the thumbnail shows it: its proportions kept,
// centred in `box`, on a checkerboard where it is transparent.
QPixmap PreviewPixmap(const QImage &picture, const QSize &box, qreal ratio)
{
    QImage canvas(box * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    const QSize fitted = picture.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QRect target(QPoint((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2),
                       fitted);
    QPainter painter(&canvas);
    const int square = 6;
    for (int y = 0; y < fitted.height(); y += square)
        for (int x = 0; x < fitted.width(); x += square)
            painter.fillRect(QRect(target.topLeft() + QPoint(x, y), QSize(square, square)) & target,
                             ((x + y) / square) % 2 ? QColor(204, 204, 204) : QColor(255, 255, 255));
    painter.drawImage(target,
                      picture.scaled(fitted * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.end();
    return QPixmap::fromImage(canvas);
}

// The thumbnail of a picture that is not there: a dashed frame with a cross
// and the word, in the window's text colour.
QPixmap MissingPixmap(const QSize &box, qreal ratio, const QPalette &palette, const QFont &font)
{
    QPixmap pixmap(box * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette.color(QPalette::WindowText);
    const QRect frame = QRect(QPoint(0, 0), box).adjusted(1, 1, -2, -2);
    painter.setPen(QPen(ink, 1, Qt::DashLine));
    painter.drawRect(frame);
    painter.setPen(QPen(ink, 2));
    const QRect cross(frame.center() - QPoint(10, 22), QSize(20, 20));
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
    painter.setFont(font);
    painter.drawText(frame.adjusted(0, 28, 0, 0), Qt::AlignHCenter | Qt::AlignTop, QObject::tr("Missing"));
    painter.end();
    return pixmap;
}

// Enter or Return without a modifier (the keypad's Enter included).
bool PressesFocusedButton(const QKeyEvent &key)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           !(key.modifiers() & ~Qt::KeypadModifier);
}

// Paints the placement grid over the preview so that it hides nothing of the
// mark: the grid shows only while the pointer or the focus is on it, the
// chosen cell as an outline (a light line on a dark one, which reads on any
// photo) and the digits white with a dark halo. Otherwise nothing lies over
// the photo: the mark itself shows the place chosen.
class TGridPainter : public QObject
{
public:
    // `floor` gives the height, in the buttons' parent, below which nothing
    // of the grid is drawn (the top of the caption under the photo).
    TGridPainter(const std::array<QToolButton *, kPositionCount> &buttons, std::function<int()> floor,
                 QObject *parent)
        : QObject(parent), m_buttons(buttons), m_floor(std::move(floor))
    {
        for (QToolButton *button : m_buttons) {
            button->installEventFilter(this);
            button->setAttribute(Qt::WA_Hover);
        }
    }

    // Whether the digits show: the pointer or the focus is on the grid.
    bool Active() const
    {
        for (QToolButton *button : m_buttons) {
            if (button->underMouse() || button->hasFocus())
                return true;
        }
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *button = qobject_cast<QToolButton *>(watched);
        if (!button)
            return false;
        switch (event->type()) {
        case QEvent::Paint:
            Paint(button);
            return true;
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            for (QToolButton *other : m_buttons)
                other->update();
            return false;
        default:
            return false;
        }
    }

private:
    void Paint(QToolButton *button) const
    {
        QPainter painter(button);
        painter.setRenderHint(QPainter::Antialiasing);
        // The caption's band lies under the bottom row: its cells end above
        // it, and no line crosses the name.
        const QRect area(0, 0, button->width(), std::clamp(m_floor() - button->y(), 0, button->height()));
        painter.setClipRect(area);
        const QRectF cell = QRectF(area).adjusted(1.5, 1.5, -1.5, -1.5);
        if (button->underMouse() && button->isEnabled())
            painter.fillRect(area, QColor(255, 255, 255, 40));
        if (button->isChecked() && Active()) {
            painter.setPen(QPen(QColor(0, 0, 0, 170), 3));
            painter.drawRect(cell);
            painter.setPen(QPen(QColor(255, 255, 255), 1));
            painter.drawRect(cell);
        }
        if (button->hasFocus()) {
            const QRectF inner = cell.adjusted(4, 4, -4, -4);
            painter.setPen(QPen(QColor(0, 0, 0, 170), 3));
            painter.drawRect(inner);
            painter.setPen(QPen(QColor(255, 255, 255), 1, Qt::DashLine));
            painter.drawRect(inner);
        }
        if (!Active())
            return;
        QPainterPath digit;
        const QFont font = button->font();
        const QFontMetricsF metrics(font);
        const QString text = button->text();
        const QPointF at((button->width() - metrics.horizontalAdvance(text)) / 2,
                         (button->height() + metrics.capHeight()) / 2);
        digit.addText(at, font, text);
        painter.strokePath(digit, QPen(QColor(0, 0, 0, 200), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.fillPath(digit, QColor(255, 255, 255));
    }

    std::array<QToolButton *, kPositionCount> m_buttons;
    std::function<int()> m_floor;
};

} // namespace

// The window's pictures are compiled into this library; bring them in.
static void InitWindowResources()
{
    Q_INIT_RESOURCE(resources);
}

TForm1::TForm1(TForm1Options options, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TForm1>()), m_prompts(std::move(options.Prompts)),
      m_toolFolder(std::move(options.ToolFolder)),
      m_settings(
          options.SettingsFile.isEmpty()
              ? ChooseSettingsLocation(QCoreApplication::applicationFilePath(), PerUserSettingsFolder())
              : FixedSettingsLocation(options.SettingsFile))
{
    if (m_toolFolder.isEmpty())
        m_toolFolder = QCoreApplication::applicationDirPath();
    if (!m_prompts)
        m_prompts = std::make_shared<TDialogPrompts>();

    // What a killed run of the program left, away from the window's thread.
    StartRemovingLeftoversOfKilledRuns(m_settings);
    InitWindowResources();
    m_ui->setupUi(this);
    BuildControls();
    FormCreate();
}

TForm1::~TForm1()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void TForm1::BuildControls()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(731, 607);
    setFont(WindowFont(11));
    setAutoFillBackground(true);
    setWindowOpacity(235 / 255.0);
    // The icon the menu shows, for the task bar and the title bar too.
    QIcon icon;
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icon/tessaly-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    for (QLabel *title : {m_ui->Label1, m_ui->Label2, m_ui->Label3})
        title->setFont(WindowFont(16, true));
    for (QFrame *line : {m_ui->Divider1, m_ui->Divider2, m_ui->Divider3, m_ui->Divider4}) {
        line->setFrameShape(QFrame::NoFrame);
        line->setAutoFillBackground(true);
    }
    m_ui->Label6->setFont(WindowFont(12, true));
    m_ui->Label7->setFont(WindowFont(12, true));

    // The placement grid: flat toggle buttons over the sample photograph.
    const std::array<QToolButton *, kPositionCount> grid = {
        m_ui->SpeedButton1, m_ui->SpeedButton2, m_ui->SpeedButton3, m_ui->SpeedButton4, m_ui->SpeedButton5,
        m_ui->SpeedButton6, m_ui->SpeedButton7, m_ui->SpeedButton8, m_ui->SpeedButton9};
    for (QToolButton *button : grid) {
        button->setFont(WindowFont(21, true));
        button->setAutoRaise(true);
        button->setStyleSheet(
            QStringLiteral(
                "QToolButton { color: black; background: transparent; border: 1px solid transparent;"
                " font-family: \"%1\"; font-size: 21px; font-weight: bold; }"
                "QToolButton:hover { background: rgba(255, 255, 255, 70); border: 1px solid rgba(70, 99, "
                "158, 120); }"
                "QToolButton:checked { background: rgba(70, 99, 158, 110); border: 1px solid rgb(70, 99, "
                "158); }"
                "QToolButton:focus { border: 2px dashed black; }")
                .arg(WindowFontFamily()));
    }
    m_positionGrid = new TPositionGrid(grid, this);
    new TGridPainter(
        grid,
        [this] {
            const QRect caption = m_preview ? m_preview->CaptionArea() : QRect();
            return caption.isEmpty() ? std::numeric_limits<int>::max() : m_ui->Image1->y() + caption.top();
        },
        this);
    // Each side's three quick folder buttons are one stop for Tab too, the
    // arrow keys moving between them.
    for (const QList<QAbstractButton *> &row :
         {QList<QAbstractButton *>{m_ui->SpeedButton15, m_ui->SpeedButton16, m_ui->SpeedButton17},
          QList<QAbstractButton *>{m_ui->SpeedButton12, m_ui->SpeedButton13, m_ui->SpeedButton14}})
        new TButtonSetFocus(
            row, [](int index, int key) { return RowNeighbour(index, 3, key); }, this);

    for (QToolButton *flat :
         {m_ui->SpeedButton12, m_ui->SpeedButton13, m_ui->SpeedButton14, m_ui->SpeedButton15,
          m_ui->SpeedButton16, m_ui->SpeedButton17, m_ui->SpeedButton10})
        flat->setAutoRaise(true);
    m_ui->SpeedButton10->setFont(WindowFont(13, true));
    // Its three dots are a pixel each in the window's font: bold, they read.
    m_ui->SpeedButton11->setFont(WindowFont(11, true));

    BuildMarkFitControls();
    DescribeControls();

    // The folder lists show a fixed tree: no branch arrows.
    for (TDirectoryListBox *list : {m_ui->DirectoryListBox1, m_ui->DirectoryListBox2})
        list->setStyleSheet(QStringLiteral("QTreeView::branch { image: none; border-image: none; }"));

    ApplyColours();

    m_ui->RadioGroup1->CollectItems();
    m_ui->RadioGroup2->CollectItems();
    m_ui->ProgressBar1->setTextVisible(false);
    auto *flat = new TFlatProgressStyle;
    flat->setParent(m_ui->ProgressBar1);
    m_ui->ProgressBar1->setStyle(flat);
    m_ui->ProgressBar1->setAttribute(Qt::WA_OpaquePaintEvent);

    // Status bar: the program and its version, support, the maker, and what the
    // last batch did.
    const QStringList panels = {QStringLiteral("Tessaly ") + kVersion, tr("Support: support@tessaly.example"),
                                tr("\u00a9 2026 Tessaly"), tr("Ready")};
    for (int i = 0; i < panels.size(); ++i) {
        auto *panel = new QLabel(panels[i], m_ui->StatusBar1);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        panel->setTextFormat(Qt::PlainText);
        m_ui->StatusBar1->addWidget(panel, i == panels.size() - 1 ? 1 : 0);
        m_statusPanel = panel;
    }
    // The last panel takes the rest of the bar and changes with every file of
    // a batch: its text never moves the others, so a change repaints it alone.
    m_statusPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // After a batch, the folder its copies went to opens from here.
    m_openDestination = new QToolButton(m_ui->StatusBar1);
    m_openDestination->setObjectName(QStringLiteral("OpenDestination"));
    m_openDestination->setText(tr("Open folder"));
    m_openDestination->setAutoRaise(true);
    m_openDestination->setFocusPolicy(Qt::StrongFocus);
    m_openDestination->setAccessibleName(tr("Open the folder of the copies"));
    m_openDestination->setToolTip(tr("Open the folder of the last batch's copies in the file manager"));
    m_openDestination->hide();
    m_ui->StatusBar1->addPermanentWidget(m_openDestination);
    connect(m_openDestination, &QToolButton::clicked, this,
            [this] { m_prompts->OpenFolder(this, m_lastDestination); });

    // Where the copies go, in words, under the destination's folders: the
    // folder that is open there, not one that is merely highlighted.
    m_destinationLabel = new QLabel(this);
    m_destinationLabel->setObjectName(QStringLiteral("DestinationLabel"));
    m_destinationLabel->setTextFormat(Qt::PlainText);
    {
        const QRect tree = m_ui->DirectoryListBox2->geometry();
        const int height = 16;
        m_ui->DirectoryListBox2->setGeometry(tree.adjusted(0, 0, 0, -(height + 2)));
        m_destinationLabel->setGeometry(tree.x(), tree.bottom() + 1 - height, tree.width(), height);
    }

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(750);
    m_timer1->start();

    m_launcher = new TToolLauncher(this);

    // Both sides start in the user's Pictures folder, or the home folder where
    // there is none (or it cannot be read): never in whatever folder the
    // program happened to be started from (a terminal's, a file manager's).
    QString start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (start.isEmpty() || !m_ui->DirectoryListBox1->SetDirectory(start).isEmpty()) {
        start = QDir::homePath();
        m_ui->DirectoryListBox1->SetDirectory(start);
    }
    if (!m_ui->DirectoryListBox1->Directory().isEmpty()) // one read for both sides
        m_ui->DirectoryListBox2->ShowListing(m_ui->DirectoryListBox1->Listing());
    m_ui->DriveComboBox1->SetDriveOf(start);
    m_ui->DriveComboBox2->SetDriveOf(start);
    m_ui->FileListBox1->ShowFiles(m_ui->DirectoryListBox1->Listing());

    connect(m_timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(m_ui->DriveComboBox1, &TDriveComboBox::DriveChanged, this, &TForm1::DriveComboBox1Change);
    connect(m_ui->DriveComboBox2, &TDriveComboBox::DriveChanged, this, &TForm1::DriveComboBox2Change);
    connect(m_ui->DirectoryListBox1, &TDirectoryListBox::Changed, this, &TForm1::DirectoryListBox1Change);
    connect(m_ui->DirectoryListBox1, &TDirectoryListBox::OpenFailed, this, &TForm1::ShowError);
    connect(m_ui->DirectoryListBox2, &TDirectoryListBox::OpenFailed, this, &TForm1::ShowError);
    connect(m_ui->DirectoryListBox2, &TDirectoryListBox::Changed, this, [this] {
        m_ui->DriveComboBox2->SetDriveOf(m_ui->DirectoryListBox2->Directory());
        ShowDestination();
    });
    ShowDestination();
    connect(m_ui->FileListBox1, &TFileListBox::Change, this, &TForm1::FileListBox1Change);
    // Photos dropped from a file manager open as "Open with" opens them.
    connect(m_ui->FileListBox1, &TFileListBox::PathsDropped, this, [this](const QStringList &paths) {
        OpenStartRequest(ReadStartArguments(paths, QDir::currentPath()));
    });

    // The lists follow the disk: the shown folders are watched, and a burst of
    // changes (a copy of many files, a batch writing its copies) becomes one
    // read a moment after it.
    m_watcher = new QFileSystemWatcher(this);
    m_reread = new QTimer(this);
    m_reread->setSingleShot(true);
    m_reread->setInterval(200);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &TForm1::ShownFolderChanged);
    connect(m_reread, &QTimer::timeout, this, &TForm1::RereadShownFolders);
    connect(m_ui->DirectoryListBox1, &TDirectoryListBox::Changed, this, &TForm1::WatchShownFolders);
    connect(m_ui->DirectoryListBox2, &TDirectoryListBox::Changed, this, &TForm1::WatchShownFolders);
    WatchShownFolders();
    // Something mounted or unmounted: the shown folders may be gone.
    WatchMounts(this, [this] { m_reread->start(); });
    connect(m_ui->Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
    connect(m_ui->Edit3, &QLineEdit::textChanged, this, &TForm1::Edit3Change);
    connect(m_ui->RadioGroup1, &TRadioGroup::Click, this, &TForm1::RadioGroup1Click);
    connect(m_ui->RadioGroup2, &TRadioGroup::Click, this, &TForm1::ShowNameSample);
    connect(m_ui->Edit2, &QLineEdit::textChanged, this, &TForm1::ShowNameSample);
    ShowNameSample();

    // The watermark picture is watched: the thumbnail shows at once when it
    // goes, and when it comes back.
    m_pictureWatcher = new QFileSystemWatcher(this);
    m_pictureCheck = new QTimer(this);
    m_pictureCheck->setSingleShot(true);
    m_pictureCheck->setInterval(200);
    connect(m_pictureCheck, &QTimer::timeout, this, &TForm1::CheckPicture);
    connect(m_ui->Edit3, &QLineEdit::textChanged, m_pictureCheck, qOverload<>(&QTimer::start));
    connect(m_pictureWatcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &file) {
        if (file == m_previewPath)
            m_pictureChanged = true;
        m_pictureCheck->start();
    });
    connect(m_pictureWatcher, &QFileSystemWatcher::directoryChanged, m_pictureCheck,
            qOverload<>(&QTimer::start));
    connect(m_ui->SpeedButton10, &QToolButton::clicked, this, &TForm1::SpeedButton10Click);
    connect(m_ui->SpeedButton11, &QToolButton::clicked, this, &TForm1::SpeedButton11Click);
    connect(m_ui->SpeedButton12, &QToolButton::clicked, this, &TForm1::SpeedButton12Click);
    connect(m_ui->SpeedButton13, &QToolButton::clicked, this, &TForm1::SpeedButton13Click);
    connect(m_ui->SpeedButton14, &QToolButton::clicked, this, &TForm1::SpeedButton14Click);
    connect(m_ui->SpeedButton15, &QToolButton::clicked, this, &TForm1::SpeedButton15Click);
    connect(m_ui->SpeedButton16, &QToolButton::clicked, this, &TForm1::SpeedButton16Click);
    connect(m_ui->SpeedButton17, &QToolButton::clicked, this, &TForm1::SpeedButton17Click);
    WirePreview();

    // The window sees Escape before its controls, whatever has the focus.
    qApp->installEventFilter(this);

    FitTexts();
    FitToScreen();
}

void TForm1::ShowDestination()
{
    const QString folder = m_ui->DirectoryListBox2->Directory();
    const QString shown = folder.isEmpty() ? QString() : TFilePath::FromText(folder).Shown();
    const QString text = tr("Copies go to: %1").arg(shown);
    const QFontMetrics metrics = m_destinationLabel->fontMetrics();
    m_destinationLabel->setText(metrics.elidedText(text, Qt::ElideMiddle, m_destinationLabel->width()));
    m_destinationLabel->setToolTip(tr("The watermarked copies go to %1").arg(shown));
    m_destinationLabel->setAccessibleName(text);
}

void TForm1::FitTexts()
{
    // The window was drawn for an 11-pixel Tahoma; a wider font (another
    // family where Tahoma is missing, a desktop's larger font) would clip
    // the short captions of the fixed-size buttons. Each is set smaller,
    // a pixel at a time, until it fits, and no smaller than 8 pixels.
    for (QToolButton *button : {m_ui->SpeedButton12, m_ui->SpeedButton13, m_ui->SpeedButton14,
                                m_ui->SpeedButton15, m_ui->SpeedButton16, m_ui->SpeedButton17, m_enlarge}) {
        QFont font = this->font();
        const int room = button->width() - 4;
        int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
        font.setPixelSize(pixels);
        while (pixels > 8 && QFontMetrics(font).horizontalAdvance(button->text()) > room)
            font.setPixelSize(--pixels);
        button->setFont(font);
    }
    ShowNameSample();
    ShowDestination();
}

void TForm1::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_destinationLabel)
        FitTexts();
}

void TForm1::FitToScreen()
{
    // Room for the window's frame and title bar, which the window system adds.
    const QSize decoration(8, 32);
    const QSize designed = size();
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize room = available.size() - decoration;
    if (room.width() >= designed.width() && room.height() >= designed.height())
        return; // the layout as drawn

    // A screen smaller than the window (a high scale on a small screen): the
    // controls go onto one page that scrolls inside a window that fits.
    QList<QWidget *> chain;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus)
            chain << w;
    }
    // The status bar stays at the window's foot, out of the page: what a
    // batch says is never scrolled out of view.
    QStatusBar *status = m_ui->StatusBar1;
    const QSize pageSize(designed.width(), status->y());
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("Page"));
    page->setFixedSize(pageSize);
    // Over a copy of the list: moving a child takes it out of the list.
    const QObjectList controls = children();
    for (QObject *object : controls) {
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget || widget->isWindow() || widget == status)
            continue;
        const QRect place = widget->geometry();
        const bool hidden = widget->isHidden();
        widget->setParent(page);
        widget->setGeometry(place);
        widget->setVisible(!hidden);
    }
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    // The scroll bar of the short side takes room from the other side.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    QSize fitted = designed;
    if (room.height() < designed.height())
        fitted.rwidth() += bar;
    if (room.width() < designed.width())
        fitted.rheight() += bar;
    fitted = fitted.boundedTo(room);
    setFixedSize(fitted);
    const int statusHeight = status->height();
    scroll->setGeometry(0, 0, fitted.width(), fitted.height() - statusHeight);
    status->setGeometry(0, fitted.height() - statusHeight, fitted.width(), statusHeight);
    status->raise();
    // Moved over, the controls keep their Tab order.
    for (int i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
    // The frame's corner, so that frame and title bar are on the screen too.
    move(available.topLeft() +
         QPoint((room.width() - fitted.width()) / 2, (room.height() - fitted.height()) / 2));
}

void TForm1::ApplyColours()
{
    // The window takes the desktop's palette, light or dark, as the message
    // boxes and dialogs it opens do. A light one keeps the window white.
    QPalette colours = QApplication::palette();
    if (colours.color(QPalette::Window).lightness() >= 128)
        colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
    const QColor background = colours.color(QPalette::Window);
    const QColor text = colours.color(QPalette::WindowText);
    // The window's own colours where they read on the background (4.5:1 for
    // text, 3:1 for lines); the palette's text colour where they do not.
    const auto readable = [&](const QColor &wanted, double least) {
        return ContrastRatio(wanted, background) >= least ? wanted : text;
    };
    const QColor accent = readable(kAccent, 4.5);
    for (QLabel *title : {m_ui->Label1, m_ui->Label2, m_ui->Label3})
        Paint(title, QPalette::WindowText, accent);
    for (QFrame *line : {m_ui->Divider1, m_ui->Divider2, m_ui->Divider3, m_ui->Divider4})
        Paint(line, QPalette::Window, readable(kAccent, 3));
    // The count in a grey, where a grey reads, small as the figures are.
    Paint(m_ui->Label8, QPalette::WindowText, readable(QColor(96, 96, 96), 4.5));

    // Flat buttons show nothing of the focus by themselves: a thin frame in
    // the accent colour shows it, as the mouse's hover does. (A style sheet
    // takes the desktop's palette: the text colours are set with it.)
    const QColor disabled((text.red() + background.red()) / 2, (text.green() + background.green()) / 2,
                          (text.blue() + background.blue()) / 2);
    for (QToolButton *flat :
         {m_ui->SpeedButton12, m_ui->SpeedButton13, m_ui->SpeedButton14, m_ui->SpeedButton15,
          m_ui->SpeedButton16, m_ui->SpeedButton17, m_ui->SpeedButton10, m_ui->SpeedButton11})
        flat->setStyleSheet(QStringLiteral("QToolButton { color: %1; }"
                                           "QToolButton:disabled { color: %2; }"
                                           "QToolButton:focus { border: 1px dashed %3; border-radius: 2px; }")
                                .arg(text.name(), disabled.name(), readable(kAccent, 3).name()));

    // A widget with a style sheet of its own takes the desktop's palette:
    // give it the window's.
    for (QWidget *styled : findChildren<QWidget *>()) {
        if (!styled->styleSheet().isEmpty())
            styled->setPalette(palette());
    }
}

void TForm1::BuildMarkFitControls()
{
    // The mark's size and margin, as shares of each photo, on one row under
    // the opacity, where both kinds of watermark leave room: a picture's
    // slider ends above it, a text's box well above it.
    auto *sizeLabel = new QLabel(tr("Size"), this);
    sizeLabel->setObjectName(QStringLiteral("MarkSizeLabel"));
    sizeLabel->setGeometry(484, 475, 24, 17);
    m_markSize = new QSpinBox(this);
    m_markSize->setObjectName(QStringLiteral("MarkSize"));
    // The lowest step below the smallest share reads "As it is".
    m_markSize->setRange(kMarkSizeMin - 1, 100);
    m_markSize->setSpecialValueText(tr("As it is"));
    m_markSize->setSuffix(tr(" %"));
    m_markSize->setGeometry(510, 473, 84, 22);
    sizeLabel->setBuddy(m_markSize);
    auto *marginLabel = new QLabel(tr("Margin"), this);
    marginLabel->setObjectName(QStringLiteral("MarkMarginLabel"));
    marginLabel->setGeometry(602, 475, 40, 17);
    m_markMargin = new QSpinBox(this);
    m_markMargin->setObjectName(QStringLiteral("MarkMargin"));
    m_markMargin->setRange(0, kMarginMax);
    m_markMargin->setSuffix(tr(" %"));
    m_markMargin->setGeometry(644, 473, 69, 22);
    marginLabel->setBuddy(m_markMargin);
    for (QWidget *control : {static_cast<QWidget *>(sizeLabel), static_cast<QWidget *>(m_markSize),
                             static_cast<QWidget *>(marginLabel), static_cast<QWidget *>(m_markMargin)})
        control->raise(); // over the picture's panel, whose lower edge they share
    // Right after the opacity, before the naming.
    QWidget::setTabOrder(m_ui->TrackBar1, m_markSize);
    QWidget::setTabOrder(m_markSize, m_markMargin);
    QWidget::setTabOrder(m_markMargin, m_ui->RadioGroup2Same);
}

int TForm1::MarkSizeShare() const
{
    return m_markSize->value() < kMarkSizeMin ? 0 : m_markSize->value();
}

void TForm1::WirePreview()
{
    // The picture under the grid shows the photo that has the focus in the
    // file list (the first selected one when the focus is on another), marked
    // as the batch will mark it.
    m_preview = new TPreview(
        m_ui->Image1, m_toolFolder,
        [this] {
            TPreviewRequest request;
            request.Job = ReadJob();
            request.Job.OriginFolder = m_ui->FileListBox1->Directory();
            request.Word = ReadPosition();
            const QList<TListedName> entries = m_ui->FileListBox1->Entries();
            const int current = m_ui->FileListBox1->currentIndex().row();
            if (current >= 0 && current < entries.size() && entries[current].Selected)
                request.Entry = entries[current];
            for (int i = 0; i < entries.size() && !request.Entry; ++i) {
                if (entries[i].Selected)
                    request.Entry = entries[i];
            }
            return request;
        },
        this);
    connect(m_preview, &TPreview::SlotWanted, this, &TForm1::GiveSlotToPreview);
    connect(m_preview, &TPreview::RunEnded, this, [this] {
        // The slot is the batch's again.
        if (m_besideWait)
            m_besideWait->quit();
        if (m_batchRunning)
            m_launcher->Wake();
    });
    connect(m_ui->FileListBox1, &TFileListBox::Change, m_preview, &TPreview::Changed);
    connect(m_ui->FileListBox1->selectionModel(), &QItemSelectionModel::currentChanged, m_preview,
            &TPreview::Changed);
    connect(m_ui->Edit1, &QLineEdit::textChanged, m_preview, &TPreview::Changed);
    connect(m_ui->Edit3, &QLineEdit::textChanged, m_preview, &TPreview::Changed);
    connect(m_ui->Edit2, &QLineEdit::textChanged, m_preview, &TPreview::Changed);
    connect(m_ui->TrackBar1, &QSlider::valueChanged, m_preview, &TPreview::Changed);
    connect(m_markSize, &QSpinBox::valueChanged, m_preview, &TPreview::Changed);
    connect(m_markMargin, &QSpinBox::valueChanged, m_preview, &TPreview::Changed);
    connect(m_ui->RadioGroup1Image, &QRadioButton::toggled, m_preview, &TPreview::Changed);
    connect(m_ui->RadioGroup2Same, &QRadioButton::toggled, m_preview, &TPreview::Changed);
    for (QToolButton *button :
         {m_ui->SpeedButton1, m_ui->SpeedButton2, m_ui->SpeedButton3, m_ui->SpeedButton4, m_ui->SpeedButton5,
          m_ui->SpeedButton6, m_ui->SpeedButton7, m_ui->SpeedButton8, m_ui->SpeedButton9})
        connect(button, &QToolButton::toggled, m_preview, &TPreview::Changed);

    // The preview at the screen's size: a button at the end of the grid's
    // title, where it covers nothing of the photo and takes no click meant
    // for a place, and F3 from anywhere in the window.
    m_enlarge = new QToolButton(this);
    m_enlarge->setObjectName(QStringLiteral("EnlargePreview"));
    m_enlarge->setText(tr("Enlarge (F3)"));
    m_enlarge->setAutoRaise(true);
    // F3 is its key: the walk through the controls with Tab stays as short.
    m_enlarge->setFocusPolicy(Qt::NoFocus);
    m_enlarge->setAccessibleName(tr("Show the preview larger"));
    m_enlarge->setToolTip(tr(
        "Show the selected photo with its watermark at the screen's size (F3); Escape or a click closes it"));
    // The title's line ends before it (FitTexts sets its caption smaller
    // where the font is too wide for it).
    m_enlarge->setGeometry(193, 335, 80, 19);
    m_ui->Divider2->setGeometry(80, 344, 107, 1);
    m_largeView = new TLargePreview(this);
    auto *key = new QShortcut(QKeySequence(Qt::Key_F3), this);
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, &TForm1::ShowLargerPreview);
    connect(m_enlarge, &QToolButton::clicked, this, &TForm1::ShowLargerPreview);
    const auto follow = [this] {
        // It is there while there is a photo to show larger.
        m_enlarge->setVisible(!m_preview->Photo().isNull());
        // An open view follows the preview: another picture, or it shuts
        // when there is no photo to show.
        if (m_largeView->isVisible()) {
            if (m_preview->Photo().isNull())
                m_largeView->close();
            else
                m_largeView->Open(m_preview->Larger(), m_preview->Caption());
        }
    };
    connect(m_preview, &TPreview::Shown, this, follow);
    // The grid ends above the caption, which comes and goes with the photo.
    connect(m_preview, &TPreview::Shown, this, [this] {
        for (QToolButton *button : {m_ui->SpeedButton7, m_ui->SpeedButton8, m_ui->SpeedButton9})
            button->update();
    });
    connect(m_preview, &TPreview::LargerShown, this, follow);
    follow();
}

void TForm1::ShowLargerPreview()
{
    // F3 closes the view it opened, whichever window has the key.
    if (m_largeView->isVisible()) {
        m_largeView->close();
        return;
    }
    if (m_preview->Photo().isNull())
        return;
    m_largeView->Open(m_preview->Larger(), m_preview->Caption());
}

void TForm1::DescribeControls()
{
    // What each control is for: a tooltip for the mouse, a name for screen
    // readers.
    struct Description
    {
        QWidget *Control;
        QString Name;
        QString Tip;
    };
    const QList<Description> descriptions = {
        {m_ui->SpeedButton15, tr("Origin: Desktop"), tr("Show the files of your desktop folder")},
        {m_ui->SpeedButton16, tr("Origin: Images"), tr("Show the files of your pictures folder")},
        {m_ui->SpeedButton17, tr("Origin: Docs"), tr("Show the files of your documents folder")},
        {m_ui->DriveComboBox1, tr("Origin volume"), tr("The disk or volume the photos are on")},
        {m_ui->DirectoryListBox1, tr("Origin folder"),
         tr("The folder the photos are in: open a folder to list its files")},
        {m_ui->FileListBox1, tr("Files to watermark"),
         tr("Select the photos to watermark (Ctrl or Shift to select several)")},
        {m_ui->SpeedButton12, tr("Destination: Desktop"), tr("Put the watermarked copies on your desktop")},
        {m_ui->SpeedButton13, tr("Destination: Images"),
         tr("Put the watermarked copies in your pictures folder")},
        {m_ui->SpeedButton14, tr("Destination: Docs"),
         tr("Put the watermarked copies in your documents folder")},
        {m_ui->DriveComboBox2, tr("Destination volume"),
         tr("The disk or volume the watermarked copies go to")},
        {m_ui->DirectoryListBox2, tr("Destination folder"), tr("The folder the watermarked copies go to")},
        {m_ui->RadioGroup1Image, tr("Watermark with a picture"), tr("Mark the photos with a PNG picture")},
        {m_ui->RadioGroup1Text, tr("Watermark with a text"), tr("Mark the photos with a line of text")},
        {m_ui->Edit3, tr("Watermark picture"), tr("The PNG picture put on every photo")},
        {m_ui->SpeedButton11, tr("Choose the watermark picture"),
         tr("Choose the PNG picture to put on the photos")},
        {m_ui->Edit1, tr("Watermark text"), tr("The text written on every photo")},
        {m_ui->TrackBar1, tr("Opacity"), {}},
        {m_markSize, tr("Watermark size"),
         tr("How large the watermark is on each photo: a picture's width as a share of the photo's width, "
            "a text's height as a share of its height; \"As it is\" keeps the picture's own size and the "
            "text at 100 points")},
        {m_markMargin, tr("Watermark margin"),
         tr("Room between the watermark and the edges it is placed against, as a share of each photo's "
            "shorter side; 0 puts it against them")},
        {m_ui->RadioGroup2Same, tr("Same file names"), tr("The copies keep the names of the photos")},
        {m_ui->RadioGroup2AddText, tr("Add text to the file names"),
         tr("The copies' names start with the text in the box beside")},
        {m_ui->Edit2, tr("Text added before the file name"),
         tr("Put before each file name, as in wm_Filename.ext")},
        {m_ui->SpeedButton10, tr("Start watermarking"), tr("Watermark the selected photos")},
        {m_ui->Label8, tr("Number of selected files"), {}},
    };
    for (const Description &description : descriptions) {
        description.Control->setAccessibleName(description.Name);
        if (!description.Tip.isEmpty())
            description.Control->setToolTip(description.Tip);
    }
    const QStringList places = {tr("top left"),    tr("top"),    tr("top right"),
                                tr("left"),        tr("centre"), tr("right"),
                                tr("bottom left"), tr("bottom"), tr("bottom right")};
    const std::array<QToolButton *, kPositionCount> grid = {
        m_ui->SpeedButton1, m_ui->SpeedButton2, m_ui->SpeedButton3, m_ui->SpeedButton4, m_ui->SpeedButton5,
        m_ui->SpeedButton6, m_ui->SpeedButton7, m_ui->SpeedButton8, m_ui->SpeedButton9};
    for (int i = 0; i < kPositionCount; ++i) {
        grid[i]->setAccessibleName(tr("Position %1: %2").arg(i + 1).arg(places[i]));
        grid[i]->setToolTip(
            tr("Place the watermark at the %1 of each photo (the arrow keys choose another place)")
                .arg(places[i]));
    }
    m_ui->Image2->setToolTip(tr("The watermark picture"));
    // The slider's value stands beside its title, and its tooltip follows
    // the handle while it moves.
    m_opacityValue = new QLabel(m_ui->Panel1);
    m_opacityValue->setObjectName(QStringLiteral("OpacityValue"));
    m_opacityValue->setFont(WindowFont(12, true));
    m_opacityValue->setAccessibleName(tr("Opacity value"));
    const QRect title = m_ui->Label5->geometry();
    m_opacityValue->setGeometry(title.right() + 6, title.y() - 1, 60, title.height() + 2);
    ShowOpacity(m_ui->TrackBar1->value());
    connect(m_ui->TrackBar1, &QSlider::valueChanged, this, &TForm1::ShowOpacity);
}

void TForm1::ShowOpacity(int value)
{
    QSlider *slider = m_ui->TrackBar1;
    m_opacityValue->setText(tr("%1 %").arg(value));
    const QString text = tr("Opacity of the watermark picture: %1 %").arg(value);
    slider->setToolTip(text);
    slider->setAccessibleDescription(text);
    if (slider->isVisible() && (slider->isSliderDown() || slider->hasFocus())) {
        // Under the handle: its centre runs from half a handle in from the
        // left end to half a handle in from the right end.
        const int handle = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
        const int x = QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value,
                                                      slider->width() - handle) +
                      handle / 2;
        QToolTip::showText(slider->mapToGlobal(QPoint(x, slider->height())), text, slider);
    }
}

void TForm1::ShowNameSample()
{
    // "wm_Filename.ext" when the text is added, "Filename.ext" when the
    // names stay; it grows to the right up to the line before START.
    const QString sample = (m_ui->RadioGroup2->ItemIndex() == 1 ? m_ui->Edit2->text() : QString()) +
                           QStringLiteral("Filename.ext");
    QLabel *label = m_ui->Label10;
    QLineEdit *prefix = m_ui->Edit2;
    // A font wider than the window was drawn for takes room from the prefix
    // box (down to two thirds of its width), as much as the sample needs,
    // before the sample is shortened.
    if (!prefix->property("designedWidth").isValid())
        prefix->setProperty("designedWidth", prefix->width());
    const int designedWidth = prefix->property("designedWidth").toInt();
    const int gap = label->x() - prefix->geometry().right();
    const int end = m_ui->Divider4->x() - 1;
    const QFontMetrics metrics = label->fontMetrics();
    const int wanted = metrics.horizontalAdvance(sample);
    const int designedRoom = end - (prefix->x() + designedWidth - 1 + gap);
    const int taken = std::clamp(wanted - designedRoom, 0, designedWidth / 3);
    prefix->resize(designedWidth - taken, prefix->height());
    label->move(prefix->geometry().right() + gap, label->y());
    const int room = end - label->x();
    label->setText(wanted <= room ? sample : metrics.elidedText(sample, Qt::ElideMiddle, room));
    label->setToolTip(tr("The copies will be named like this: %1").arg(Abridged(sample)));
    label->resize(std::min(std::max(wanted, 20), room), label->height());
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void TForm1::FormCreate()
{
    // Qt draws every window through an off-screen buffer already: no flicker.
    if (MissingTools(m_toolFolder).isEmpty())
        return;
    m_prompts->Message(this, QStringLiteral("Can't start. A File is missing. Download again!"));
    m_startFailed = true;
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TForm1::FormActivate()
{
    // The offer to load the last configuration comes once, shortly after
    // start-up; coming back to the window later does not ask again.
    if (!m_offerMade)
        m_timer1->start();
}

void TForm1::Timer1Timer()
{
    m_timer1->stop();
    if (m_offerMade || m_startFailed)
        return;
    // A batch started at once (files handed over at start-up) is not
    // interrupted by the offer: it comes when the batch has ended.
    if (m_batchRunning) {
        m_timer1->start();
        return;
    }
    m_offerMade = true;
    repaint();
    QCoreApplication::processEvents();
    OfferLastConfiguration();
}

void TForm1::FormClose()
{
    SaveCurrentSettings();
}

bool TForm1::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The desktop switched between light and dark while the program runs:
    // the application hears of it.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp)
        ApplyColours();
    // The application is told to quit (the session ends): the windows are
    // closed next, and that close asks nothing.
    if (event->type() == QEvent::Quit && watched == qApp)
        m_quitting = true;
    if (event->type() == QEvent::KeyPress && PressesFocusedButton(*static_cast<QKeyEvent *>(event))) {
        // Enter presses the focused button, as Space does.
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (button && button->window() == this && button->hasFocus() && button->isEnabled()) {
            button->animateClick();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == this) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The close box or Escape during a batch asks first; No (the default)
    // keeps the batch going. A session that ends does not ask.
    if (m_batchRunning && !m_closing && !m_quitting && !m_launcher->Quitting() && !MayCloseDuringBatch()) {
        event->ignore();
        return;
    }
    if (!m_closing && !m_startFailed) {
        m_closing = true;
        FormClose();
    }
    if (m_readWaited)
        m_readWaited->Abandon();
    if (m_besideWait)
        m_besideWait->quit();
    if (m_batchRunning) {
        // The window goes at once, but the program stays until the tool at
        // work has finished its file and the file is in place under its own
        // name; no further tool starts. The batch closes the window for good
        // when it returns.
        hide();
        event->ignore();
        return;
    }
    event->accept();
}

// ---------------------------------------------------------------------------
// The job's values

TWatermarkJob TForm1::ReadJob() const
{
    TWatermarkJob job;
    job.OriginFolder = m_ui->DirectoryListBox1->Directory();
    // The list itself is not copied here: the batch takes it once, when START
    // is pressed, and this is read again for every file.
    job.DestinationFolder = m_ui->DirectoryListBox2->Directory();
    job.Kind = KindFromIndex(m_ui->RadioGroup1->ItemIndex());
    job.Opacity = m_ui->TrackBar1->value();
    job.ImagePath = m_ui->Edit3->text();
    job.Text = m_ui->Edit1->text();
    job.NameMode = NameModeFromIndex(m_ui->RadioGroup2->ItemIndex());
    job.NamePrefix = m_ui->Edit2->text();
    job.Position = ReadPosition().value_or(PositionWord());
    job.MarkSize = MarkSizeShare();
    job.Margin = m_markMargin->value();
    return job;
}

std::optional<PositionWord> TForm1::ReadPosition() const
{
    return m_positionGrid->ReadPositionWord();
}

void TForm1::ShowError(const QString &text)
{
    m_prompts->Message(this, text);
}

// ---------------------------------------------------------------------------
// Browsing, selection and the control rules

QString TForm1::SideFolder(TSide side) const
{
    return side == TSide::Origin ? m_ui->DirectoryListBox1->Directory()
                                 : m_ui->DirectoryListBox2->Directory();
}

bool TForm1::TrySetSideFolder(TSide side, const QString &path, QString *error)
{
    TDirectoryListBox *list = side == TSide::Origin ? m_ui->DirectoryListBox1 : m_ui->DirectoryListBox2;
    TDriveComboBox *drive = side == TSide::Origin ? m_ui->DriveComboBox1 : m_ui->DriveComboBox2;
    // The folder list reads the folder once; the file list shows the files of
    // that same read, so the two never disagree.
    const QString problem = list->SetDirectory(path);
    drive->SetDriveOf(list->Directory());
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    return true;
}

bool TForm1::SetSideFolder(TSide side, const QString &path)
{
    QString problem;
    if (TrySetSideFolder(side, path, &problem))
        return true;
    ShowError(problem);
    return false;
}

void TForm1::DriveComboBox1Change()
{
    SetSideFolder(TSide::Origin, m_ui->DriveComboBox1->Drive());
}

void TForm1::DriveComboBox2Change()
{
    SetSideFolder(TSide::Destination, m_ui->DriveComboBox2->Drive());
}

void TForm1::DirectoryListBox1Change()
{
    m_ui->DriveComboBox1->SetDriveOf(m_ui->DirectoryListBox1->Directory());
    m_ui->FileListBox1->ShowFiles(m_ui->DirectoryListBox1->Listing());
}

void TForm1::WatchShownFolders()
{
    const QStringList watched = m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    QStringList shown;
    for (const QString &folder :
         {m_ui->DirectoryListBox1->Directory(), m_ui->DirectoryListBox2->Directory()}) {
        // Qt's watcher cannot reach a path that is not valid UTF-8.
        if (!folder.isEmpty() && !HasLocalBytes(folder) && !shown.contains(folder))
            shown << folder;
    }
    if (!shown.isEmpty())
        m_watcher->addPaths(shown);
}

void TForm1::ShownFolderChanged(const QString &folder)
{
    // A running batch lands its copies in the destination one by one; its
    // folder list is read once the batch ends, not after every copy. The file
    // list of the origin follows at once.
    if (m_batchRunning && folder != m_ui->DirectoryListBox1->Directory()) {
        m_rereadAfterBatch = true;
        return;
    }
    m_reread->start();
}

void TForm1::RereadShownFolders()
{
    // A folder that went away (a card pulled, a share lost, the folder
    // removed) gives way to the nearest folder above it that is still there:
    // the lists never show files that are gone. A batch took its files when
    // it started; the lists may change under it.
    FollowGoneFolder(TSide::Origin);
    if (m_ui->DirectoryListBox1->Reread())
        m_ui->FileListBox1->UpdateFiles(m_ui->DirectoryListBox1->Listing());
    if (!m_batchRunning)
        FollowGoneFolder(TSide::Destination);
    m_ui->DirectoryListBox2->Reread();
}

void TForm1::FollowGoneFolder(TSide side)
{
    const QString folder = SideFolder(side);
    if (folder.isEmpty() || CheckFolderToRead(folder).Problem != TFolderCheck::TProblem::Missing)
        return;
    for (QString up = QFileInfo(folder).path(); !up.isEmpty(); up = QFileInfo(up).path()) {
        QString problem;
        if (TrySetSideFolder(side, up, &problem))
            return;
        if (QFileInfo(up).path() == up)
            return;
    }
}

void TForm1::FileListBox1Change()
{
    const int selected = m_ui->FileListBox1->SelCount();
    QLabel *label = m_ui->Label8;
    label->setText(QString::number(selected));
    // Right-aligned and sized to its text: it grows to the left.
    const int right = label->geometry().right();
    const int width = std::max(6, label->fontMetrics().horizontalAdvance(label->text()));
    label->setGeometry(right - width + 1, label->y(), width, label->height());
    UpdateStart();
}

bool TForm1::StartReady() const
{
    // Files are selected, and a picture or a text is given (either box counts,
    // whichever kind is chosen: START itself says what is missing).
    return m_ui->FileListBox1->SelCount() > 0 &&
           (!m_ui->Edit3->text().isEmpty() || !m_ui->Edit1->text().isEmpty());
}

void TForm1::UpdateStart()
{
    // START stays off while a batch runs; the batch's end puts it as it
    // should be then.
    if (m_batchRunning)
        m_startWanted = StartReady();
    else
        m_ui->SpeedButton10->setEnabled(StartReady());
}

void TForm1::Edit1Change()
{
    UpdateStart();
}

void TForm1::Edit3Change()
{
    UpdateStart();
}

void TForm1::RadioGroup1Click()
{
    bool image = false; // the picture's controls, else the text's
    switch (KindFromIndex(m_ui->RadioGroup1->ItemIndex())) {
    case TWatermarkKind::Image:
        image = true;
        break;
    case TWatermarkKind::Text:
        break;
    }
    m_ui->Panel1->setVisible(image);
    m_ui->SpeedButton11->setVisible(image);
    m_ui->Edit3->setVisible(image);
    m_ui->Edit1->setVisible(!image);
}

bool TForm1::ShowPreview(const QString &path, QString *error)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        *error = tr("\"%1\" is not a valid PNG picture: %2")
                     .arg(Abridged(QDir::toNativeSeparators(path)), reader.errorString());
        return false;
    }
    m_previewPath = path;
    m_previewPixmap = PreviewPixmap(picture, m_ui->Image2->size(), devicePixelRatioF());
    m_pictureMissing = false;
    m_pictureChanged = false;
    m_ui->Image2->setPixmap(m_previewPixmap);
    m_ui->Image2->setToolTip(tr("The watermark picture: %1").arg(Abridged(QDir::toNativeSeparators(path))));
    return true;
}

void TForm1::CheckPicture()
{
    const QString path = QDir::fromNativeSeparators(m_ui->Edit3->text());
    // Watch the file, and its folder for the file's coming back.
    for (const QStringList &watched : {m_pictureWatcher->files(), m_pictureWatcher->directories()}) {
        if (!watched.isEmpty())
            m_pictureWatcher->removePaths(watched);
    }
    const QFileInfo info(path);
    if (!path.isEmpty() && !HasLocalBytes(path)) {
        if (info.exists())
            m_pictureWatcher->addPath(path);
        if (QFileInfo(info.absolutePath()).isDir())
            m_pictureWatcher->addPath(info.absolutePath());
    }

    const auto showMissing = [this](const QString &reason) {
        m_pictureMissing = true;
        m_ui->Image2->setPixmap(MissingPixmap(m_ui->Image2->size(), devicePixelRatioF(), palette(), font()));
        m_ui->Image2->setToolTip(reason);
    };
    const auto showLast = [this] {
        m_pictureMissing = false;
        m_ui->Image2->setPixmap(m_previewPixmap);
        m_ui->Image2->setToolTip(
            m_previewPath.isEmpty()
                ? tr("The watermark picture")
                : tr("The watermark picture: %1").arg(Abridged(QDir::toNativeSeparators(m_previewPath))));
    };
    if (path.isEmpty()) {
        if (m_pictureMissing)
            showLast();
        return;
    }
    if (!info.exists()) {
        showMissing(
            tr("The watermark picture \"%1\" does not exist.").arg(Abridged(QDir::toNativeSeparators(path))));
        return;
    }
    if (!info.isFile()) {
        showMissing(
            tr("The watermark picture \"%1\" is not a file.").arg(Abridged(QDir::toNativeSeparators(path))));
        return;
    }
    // The picture shown is back, or was written anew: show it as it is now.
    if (path == QDir::fromNativeSeparators(m_previewPath) && (m_pictureMissing || m_pictureChanged)) {
        QString problem;
        if (!ShowPreview(path, &problem))
            showMissing(problem);
        return;
    }
    if (m_pictureMissing)
        showLast();
}

void TForm1::SpeedButton11Click()
{
    const QString path = m_prompts->OpenPicture(this, DialogFilter(kOpenPictureFilter),
                                                PictureDialogFolder(m_ui->Edit3->text()));
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    QString error;
    if (!ShowPreview(path, &error)) {
        ShowError(error);
        return;
    }
    m_ui->Edit3->setText(QDir::toNativeSeparators(path));
}

QString TForm1::DesktopFolderPath() const
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Where the platform names no desktop folder, or names one that is not
    // there, the home folder stands in for it.
    if (desktop.isEmpty() || !QFileInfo(desktop).isDir())
        return QDir::toNativeSeparators(QDir::homePath());
    return QDir::toNativeSeparators(desktop);
}

void TForm1::GoToStandardFolder(TSide side, const QString &path)
{
    if (path.isEmpty())
        return; // the platform names no such folder: stay where we are
    SetSideFolder(side, QDir::toNativeSeparators(path));
}

void TForm1::SpeedButton15Click()
{
    GoToStandardFolder(TSide::Origin, DesktopFolderPath());
}

void TForm1::SpeedButton16Click()
{
    GoToStandardFolder(TSide::Origin, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
}

void TForm1::SpeedButton17Click()
{
    GoToStandardFolder(TSide::Origin, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

void TForm1::SpeedButton12Click()
{
    GoToStandardFolder(TSide::Destination, DesktopFolderPath());
}

void TForm1::SpeedButton13Click()
{
    GoToStandardFolder(TSide::Destination,
                       QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
}

void TForm1::SpeedButton14Click()
{
    GoToStandardFolder(TSide::Destination,
                       QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

// ---------------------------------------------------------------------------
// The batch

TToolRunResult TForm1::RunAsAdminAndWaitForCompletion(QWidget *hWnd, const QString &filename,
                                                      const QString &Parameters)
{
    // The tool shows no window of its own, so it needs no owner.
    Q_UNUSED(hWnd);
    return m_launcher->RunAndWait(filename, Parameters, ToolEnvironment(m_toolFolder));
}

int TForm1::StartTool(const QString &program, const QString &parameters, bool oneThread,
                      std::chrono::milliseconds timeLimit)
{
    m_slotsFree = std::max(0, m_slotsFree - 1);
    return m_launcher->Start(program, parameters, ToolEnvironment(m_toolFolder, oneThread), timeLimit);
}

TToolEnd TForm1::WaitForTool()
{
    return m_launcher->WaitForAny();
}

// The preview's run takes the batch's next free slot: the batch starts its
// own tools only in the others, and fills that one again once the run ends.
int TForm1::ToolsBeside(int free)
{
    m_slotsFree = free;
    GiveSlotToPreview();
    return m_preview->Running() ? 1 : 0;
}

void TForm1::GiveSlotToPreview()
{
    if (m_batchRunning && m_slotsFree > (m_preview->Running() ? 1 : 0))
        m_preview->StartWaitingRun();
}

void TForm1::WaitForToolsBeside()
{
    if (!m_preview->Running() || Stopping())
        return;
    QEventLoop loop;
    m_besideWait = &loop;
    loop.exec();
    m_besideWait = nullptr;
}

bool TForm1::WaitForRead(TDiskReader &reader)
{
    // Closing the window gives up a read that hangs (a share that stopped
    // answering): the tools at work still finish, and the program can end.
    if (Stopping())
        return false;
    m_readWaited = &reader;
    const bool done = reader.Wait();
    m_readWaited = nullptr;
    return done;
}

bool TForm1::WaitForFinishing(TDiskReader &reader)
{
    // A photo at work is finished on Stop, on a close and when the session
    // ends; a second Stop gives up the wait at once (m_finishWaited).
    m_finishWaited = &reader;
    const bool finished = TBatchHost::WaitForFinishing(reader);
    m_finishWaited = nullptr;
    return finished;
}

bool TForm1::EndingAtOnce() const
{
    return m_endRequested || m_launcher->QuitAgain();
}

bool TForm1::Stopping() const
{
    // Stopped, closed, or the application is quitting (the session ends):
    // the tools at work finish their files, and no further file is started.
    return m_stopRequested || m_closing || m_launcher->Quitting();
}

void TForm1::ShowStartAsStop(bool stop)
{
    QToolButton *button = m_ui->SpeedButton10;
    if (stop) {
        button->setText(tr("Stop"));
        button->setToolTip(tr("Stop the batch: no further photo starts; the photos at work are finished and "
                              "put in place"));
        button->setAccessibleName(tr("Stop watermarking"));
    } else {
        button->setText(tr("START"));
        button->setToolTip(tr("Watermark the selected photos"));
        button->setAccessibleName(tr("Start watermarking"));
    }
}

void TForm1::StopBatch()
{
    if (!m_stopRequested) {
        m_stopRequested = true;
        m_ui->SpeedButton10->setText(tr("Stopping"));
        m_ui->SpeedButton10->setToolTip(
            tr("Stopping: the photos at work are being finished. Press again to end them at once; their "
               "copies are then not made"));
        m_ui->SpeedButton10->setAccessibleName(tr("End the photos at work at once"));
        m_statusPanel->setText(tr("Stopping: finishing the photos at work"));
        // A batch that waits only for the preview's run has nothing to finish.
        if (m_besideWait)
            m_besideWait->quit();
        return;
    }
    if (!m_endRequested) {
        m_endRequested = true;
        EndToolsAtWork();
    }
}

void TForm1::EndToolsAtWork()
{
    // The tools at work are ended, with whatever they started, and the waits
    // for them given up: the batch returns at once, and its work folders,
    // with whatever the tools were writing there, go with it; no copy is put
    // in place from them.
    m_statusPanel->setText(tr("Stopped: the photos at work were not finished"));
    m_launcher->EndToolsNow();
    m_launcher->Cancel();
    // A read of the disk that does not come (a share that stopped answering)
    // is not waited for either.
    if (m_readWaited)
        m_readWaited->Abandon();
    if (m_finishWaited)
        m_finishWaited->Abandon();
}

bool TForm1::MayCloseDuringBatch()
{
    if (m_askingToClose)
        return false;
    m_askingToClose = true;
    QGuiApplication::restoreOverrideCursor();
    const bool yes =
        m_prompts->Question(this,
                            tr("Photos are being watermarked (%1 done so far).\n\nStop the batch and close "
                               "the window? The photos "
                               "at work are finished and put in place first; the others are not started.")
                                .arg(m_batchFinished),
                            false);
    if (m_batchRunning)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_askingToClose = false;
    return yes;
}

void TForm1::SetProgress(int percent)
{
    m_ui->ProgressBar1->setValue(std::clamp(percent, 0, 100));
}

void TForm1::SpeedButton10Click()
{
    // Pressed while a batch runs, the button is Stop.
    if (m_batchRunning) {
        if (!m_closing)
            StopBatch();
        return;
    }
    if (m_closing)
        return;
    // The batch works on the entries selected now, in the folder they were
    // listed from, whatever the list shows later.
    const QString origin = m_ui->FileListBox1->Directory();
    const QList<TListedName> entries = m_ui->FileListBox1->Entries();
    if (const TResult<void, TStartRefusal> refused = CheckStart(ReadJob(), entries); !refused) {
        ShowError(refused.Problem().Text);
        return;
    }

    m_batchRunning = true;
    m_slotsFree = 0; // until the batch tells what it leaves free
    m_stopRequested = false;
    m_endRequested = false;
    m_batchFinished = 0;
    m_batchClock.start();
    m_openDestination->hide();
    m_toolsAtOnce = ReadToolsAtOnce(m_settings);
    m_startWanted = m_ui->SpeedButton10->isEnabled();
    const QPointer<QWidget> focused = HoldFocusForBatch();
    // START is Stop while the batch runs, in the same place.
    ShowStartAsStop(true);
    m_ui->SpeedButton10->setEnabled(true);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_ui->ProgressBar1->setValue(0);
    m_ui->ProgressBar1->setVisible(true);
    // The status text changes with every file: held at its size, the panel
    // repaints alone instead of laying out the bar each time.
    m_statusPanel->setFixedSize(m_statusPanel->size());

    m_preview->SetBatchRunning(true);
    const TBatchReport report = RunBatch(*this, origin, entries, m_toolFolder);
    m_preview->SetBatchRunning(false);

    m_statusPanel->setMinimumSize(0, 0);
    m_statusPanel->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_ui->ProgressBar1->setVisible(false);
    QGuiApplication::restoreOverrideCursor();
    QApplication::beep();
    m_batchRunning = false;
    const qint64 took = m_batchClock.elapsed();
    ShowStartAsStop(false);
    m_ui->SpeedButton10->setEnabled(m_startWanted);
    ReturnFocusAfterBatch(focused);
    if (m_rereadAfterBatch) {
        m_rereadAfterBatch = false;
        m_reread->start();
    }
    if (m_closing) {
        // Closed while the batch ran: now the window goes for good. It is
        // hidden already, so closing it is not the last window closing; the
        // application is told to end as that would have done.
        QMetaObject::invokeMethod(
            this,
            [this] {
                close();
                if (QGuiApplication::quitOnLastWindowClosed())
                    QCoreApplication::quit();
            },
            Qt::QueuedConnection);
        return;
    }
    ReportBatch(report, ReadJob().DestinationFolder, took);
}

QWidget *TForm1::HoldFocusForBatch()
{
    // START stays where it is as Stop, and so does the focus on it: Enter
    // or Space there stops the batch.
    return QApplication::focusWidget();
}

void TForm1::ReturnFocusAfterBatch(QWidget *focused)
{
    // Back where it was, unless the user put it elsewhere during the batch.
    QWidget *now = QApplication::focusWidget();
    if (focused && (now == this || now == nullptr || now == focused) && focused->isEnabled() &&
        focused->isVisible())
        focused->setFocus(Qt::OtherFocusReason);
}

void TForm1::ShowWorking(int ordinal, int total, const QString &name)
{
    m_working = tr("Watermarking %1 of %2: %3").arg(ordinal).arg(total).arg(name);
    if (!m_stopRequested)
        ShowFinished(m_batchFinished, total);
}

void TForm1::ShowFinished(int finished, int total)
{
    m_batchFinished = finished;
    if (m_stopRequested)
        return; // the status says the batch is stopping
    const qint64 left = TimeLeft(m_batchClock.elapsed(), finished, total);
    m_statusPanel->setText(left < 0 || finished >= total
                               ? m_working
                               : tr("%1 \u2013 about %2 left").arg(m_working, DurationText(left)));
}

bool TForm1::Ask(const TBatchQuestion &question)
{
    if (m_closing)
        return false;
    // The question is the user's turn: no busy cursor over it.
    QGuiApplication::restoreOverrideCursor();
    const bool yes = m_prompts->Question(this, question.Text(), false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return yes;
}

void TForm1::ReportBatch(const TBatchReport &report, const QString &destination, qint64 took)
{
    // Every batch ends naming its folder and the time it took, with the
    // folder a click away.
    const QString folder = destination.isEmpty() ? QString() : TFilePath::FromText(destination).Shown();
    const QString figures = report.Stopped ? SummarizeBatch(report).section(QLatin1Char('\n'), 0, 0)
                                           : tr("%1 of %2 watermarked").arg(report.Done).arg(report.Selected);
    m_statusPanel->setText(tr("%1 in %2, into %3").arg(figures, DurationText(took), folder));
    m_statusPanel->setToolTip(m_statusPanel->text());
    m_lastDestination = destination;
    m_openDestination->setToolTip(tr("Open %1 in the file manager").arg(folder));
    m_openDestination->setVisible(!destination.isEmpty() && report.Selected > 0);
    if (!report.Stopped && report.Failed.isEmpty() && report.Skipped.isEmpty() && report.NotAllKept.isEmpty())
        return;
    QString summary = SummarizeBatch(report);
    if (report.Stopped && report.NotStarted > 0 && report.GoneOrigin.isEmpty())
        summary += QStringLiteral("\n\n") +
                   tr("To watermark the %1 not started, press START again with the same selection and answer "
                      "No when asked whether to replace the files that already exist: the copies made so far "
                      "stay as they are, and only the others are made.")
                       .arg(report.NotStarted);
    m_prompts->Report(this, summary, DetailBatch(report),
                      report.Failed.isEmpty() ? TReportTone::AllWell : TReportTone::Failures);
}

// ---------------------------------------------------------------------------
// Settings

void TForm1::OfferLastConfiguration()
{
    if (!QFileInfo(m_settings.LoadPath).isFile())
        return;
    if (!m_prompts->Question(this, QStringLiteral("Load last configuration ?"), true)) {
        // "Not now": the stored configuration stays for a later start. What
        // the window shows now is the baseline of what the user changes.
        m_declined = CurrentSettings();
        return;
    }
    const QStringList problems = LoadSettings(m_settings.LoadPath, *this);
    if (!problems.isEmpty())
        ShowError(tr("Part of the last configuration could not be restored:") + QStringLiteral("\n") +
                  problems.join(QLatin1Char('\n')));
}

void TForm1::SaveCurrentSettings()
{
    const TWriteResult result = m_declined ? SaveChangedSettings(m_settings, CurrentSettings(), *m_declined)
                                           : SaveSettings(m_settings, CurrentSettings());
    if (!result)
        ShowError(result.Error);
}

TSettingsValues TForm1::CurrentSettings() const
{
    TSettingsValues values;
    values.Origin = QDir::toNativeSeparators(m_ui->DirectoryListBox1->Directory());
    values.Destination = QDir::toNativeSeparators(m_ui->DirectoryListBox2->Directory());
    values.Opacity = m_ui->TrackBar1->value();
    values.Image = m_ui->Edit3->text();
    values.Text = m_ui->Edit1->text();
    values.WatermarkIndex = m_ui->RadioGroup1->ItemIndex();
    values.AddText = m_ui->Edit2->text();
    values.FileNameIndex = m_ui->RadioGroup2->ItemIndex();
    values.Position = ReadPosition().value_or(PositionWord());
    values.MarkSize = MarkSizeShare();
    values.Margin = m_markMargin->value();
    return values;
}

bool TForm1::ApplyOrigin(const QString &folder, QString *error)
{
    // The folder and files the program was opened with stay.
    if (m_originGiven)
        return true;
    return TrySetSideFolder(TSide::Origin, folder, error);
}

void TForm1::OpenStartRequest(const TStartRequest &request)
{
    if (!request.Problem.isEmpty()) {
        ShowError(request.Problem);
        return;
    }
    if (request.Folder.isEmpty() || !SetSideFolder(TSide::Origin, request.Folder))
        return;
    m_originGiven = true;
    TFileListBox *files = m_ui->FileListBox1;
    for (int i = 0; i < files->Count(); ++i) {
        if (request.Files.contains(files->Name(i)))
            files->SetSelected(i, true);
    }
}

bool TForm1::ApplyDestination(const QString &folder, QString *error)
{
    return TrySetSideFolder(TSide::Destination, folder, error);
}

void TForm1::ApplyOpacity(int opacity)
{
    m_ui->TrackBar1->setValue(opacity);
}

void TForm1::ApplyTexts(const QString &image, const QString &text, const QString &addText)
{
    m_ui->Edit3->setText(image);
    m_ui->Edit1->setText(text);
    m_ui->Edit2->setText(addText);
}

void TForm1::ApplyWatermarkIndex(int index)
{
    m_ui->RadioGroup1->SetItemIndex(index);
    RadioGroup1Click();
}

void TForm1::ApplyFileNameIndex(int index)
{
    m_ui->RadioGroup2->SetItemIndex(index);
    ShowNameSample();
}

bool TForm1::ApplyPreview(const QString &path, QString *error)
{
    return ShowPreview(path, error);
}

void TForm1::ApplyPosition(const QString &word)
{
    m_positionGrid->SetPositionFromWord(word);
}

void TForm1::ApplyMarkFit(int size, int margin)
{
    m_markSize->setValue(size <= 0 ? kMarkSizeMin - 1 : size);
    m_markMargin->setValue(margin);
}
