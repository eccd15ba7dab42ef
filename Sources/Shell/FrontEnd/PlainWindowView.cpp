/*
 * Builds and draws the plain window's content, and keeps the window's frame between runs. The
 * view's constructor makes the widgets once; afterwards render() only changes texts, colours,
 * icons and which rows are hidden, and tells its caller whether the window needs a new height.
 * Labels keep their whole text and shorten it while painting, so long titles do not widen the
 * fixed-width column. The window saves its frame on moves, resizes and closing, but only after
 * setFrameAutosave() and while visible.
 */
#include "Shell/FrontEnd/PlainWindowView.hpp"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <fmt/format.h>

#include "Core/AtomicFile.hpp"
#include "Shell/FrontEnd/WidgetHelpers.hpp"

namespace shell {

namespace {

// Marks trouble: the status line while the display reports a problem, and the engine line while
// the engine has failed.
const QColor systemOrange(255, 149, 0);

// A theme icon, or the style's own where the theme has none.
QIcon symbol(const QWidget* widget, const char* themeName, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(themeName, widget->style()->standardIcon(fallback));
}

QColor tertiaryColour(const QWidget* widget)
{
    QColor colour = secondaryColour(widget);
    // Takes 60 % of the secondary colour's opacity, so an alpha of 0.5 becomes 0.3.
    colour.setAlphaF(colour.alphaF() * 0.6f);
    return colour;
}

void setColour(QWidget* widget, const QColor& colour)
{
    // Changes one role in a copy of the palette and leaves the others. ElidedLabel::paintEvent()
    // draws with this same role, which is how the colour reaches the text.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// With no colour given, the label keeps the palette's ordinary text colour.
ElidedLabel* makeLabel(int points, QFont::Weight weight, std::optional<QColor> colour)
{
    auto* label = new ElidedLabel;
    QFont font = label->font();
    font.setPointSize(points);
    font.setWeight(weight);
    label->setFont(font);
    if (colour)
        setColour(label, *colour);
    return label;
}

QPushButton* transportButton(const QIcon& icon, const char* tip)
{
    auto* button = new QPushButton;
    button->setIcon(icon);
    button->setIconSize(QSize(14, 14));
    button->setToolTip(tip);
    // The tip doubles as the accessible name; for the play button render() later replaces that
    // name with Play or Pause.
    button->setAccessibleName(tip);
    button->setMinimumWidth(44);
    button->setAutoDefault(false);
    return button;
}

QLabel* symbolView(const QIcon& icon)
{
    auto* view = new QLabel;
    view->setPixmap(icon.pixmap(11, 11));
    return view;
}

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    // Text such as "<b>" in a title is shown as it stands and not read as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The ignored horizontal policy makes layouts disregard the text's width, so the label takes
    // whatever room is left.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A width of zero lets the label shrink below its text; painting then elides it.
    return QSize(0, fontMetrics().height());
}

QSize ElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(text()), fontMetrics().height());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    // Draws the text itself instead of calling QLabel, shortening it to the current width at each
    // paint. text() is left untouched, so widening the label brings the rest back.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

PlainWindowView::PlainWindowView(QWidget* parent)
    : QWidget(parent)
{
    // The widgets are made without a parent; adding them to layouts that end up in this widget's
    // column makes them its children, which also settles who deletes them.
    popup_ = new QToolButton;
    menu_ = new QMenu(popup_);
    popup_->setMenu(menu_);
    // A press opens the menu at once, with no separate action for the button itself.
    popup_->setPopupMode(QToolButton::InstantPopup);
    popup_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    popup_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    popup_->setAccessibleName("Genre");
    popup_->setToolTip("Pick a genre: a random stream from it plays");

    title_ = makeLabel(15, QFont::DemiBold, std::nullopt);
    title_->setText(qt(playback::PlainDisplay::pickPrompt));
    detail_ = makeLabel(12, QFont::Normal, secondaryColour(this));
    status_ = makeLabel(11, QFont::Medium, secondaryColour(this));
    status_->setAccessibleName("Status");
    engine_ = makeLabel(11, QFont::Normal, tertiaryColour(this));
    // Hidden explicitly, so isHidden() in render() reads as no notice before the first display.
    engine_->hide();

    previous_ =
        transportButton(symbol(this, "media-skip-backward", QStyle::SP_MediaSkipBackward), "Previous stream (Z)");
    playPause_ =
        transportButton(symbol(this, "media-playback-start", QStyle::SP_MediaPlay), "Play or pause (Space, X / C)");
    // render() changes only the icon and accessible name of this button. Calling setText() on it
    // would clear the shortcut.
    playPause_->setShortcut(QKeySequence(Qt::Key_Space));
    next_ = transportButton(symbol(this, "media-skip-forward", QStyle::SP_MediaSkipForward), "Next random stream (B)");

    retry_ = new QPushButton("Retry");
    retry_->setAutoDefault(false);
    QFont small = retry_->font();
    // Two points smaller, so 10 becomes 8, unless nothing would be left of the size.
    small.setPointSize(small.pointSize() > 2 ? small.pointSize() - 2 : small.pointSize());
    retry_->setFont(small);
    retry_->hide();

    volume_ = new QSlider(Qt::Horizontal);
    volume_->setRange(0, 100);
    // A starting value only: the controller puts the stored volume here before it connects the
    // slider.
    volume_->setValue(80);
    // With tracking on, valueChanged fires during a drag and not just on release, so the volume
    // follows the handle.
    volume_->setTracking(true);
    volume_->setAccessibleName("Volume");
    volume_->setToolTip("Volume");
    volume_->setFixedWidth(120);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(8);
    transport->addWidget(previous_);
    transport->addWidget(playPause_);
    transport->addWidget(next_);
    transport->addStretch(1);
    transport->addWidget(symbolView(symbol(this, "audio-volume-low", QStyle::SP_MediaVolume)));
    transport->addWidget(volume_);
    transport->addWidget(symbolView(symbol(this, "audio-volume-high", QStyle::SP_MediaVolume)));

    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    // The stretch gives the status text all the width that Retry does not use, and the whole row
    // when Retry is hidden.
    statusRow->addWidget(status_, 1);
    statusRow->addWidget(retry_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 14);
    column->setSpacing(4);
    column->addWidget(popup_);
    // The column's own spacing of 4 is added to the spacer, so 10 more makes a gap of 14. The
    // other differences work the same way; changing setSpacing() means changing the 4 in each.
    column->addSpacing(14 - 4);
    column->addWidget(title_);
    column->addWidget(detail_);
    column->addSpacing(14 - 4);
    column->addLayout(transport);
    column->addSpacing(12 - 4);
    column->addWidget(separator);
    column->addSpacing(8 - 4);
    column->addLayout(statusRow);
    column->addWidget(engine_);
    // Width fixed; the window takes the height the rows shown need.
    setFixedWidth(contentWidth);
}

bool PlainWindowView::render(const playback::PlainDisplay& display, const playback::EngineStatus& engine)
{
    title_->setText(QString::fromStdString(display.title));
    // The label may elide a long title, so the tooltip holds it in full.
    title_->setToolTip(QString::fromStdString(display.title));
    detail_->setText(QString::fromStdString(display.detail));
    status_->setText(QString::fromStdString(display.status));
    setColour(status_, display.isProblem ? systemOrange : secondaryColour(this));

    // Read before the line is changed. isHidden() is used because it tells whether the line itself
    // was hidden, while isVisible() would also be false whenever the window is not shown.
    const bool hadNotice = !engine_->isHidden();
    engine_->setText(display.engineNotice ? QString::fromStdString(*display.engineNotice) : QString());
    engine_->setHidden(!display.engineNotice);
    setColour(engine_, engine.state == playback::EngineStatus::State::failed ? systemOrange : tertiaryColour(this));
    engine_->setToolTip(engine.message ? QString::fromStdString(*engine.message) : QString());

    retry_->setHidden(!display.offersRetry);

    if (display.showsPause) {
        playPause_->setIcon(symbol(this, "media-playback-pause", QStyle::SP_MediaPause));
        playPause_->setAccessibleName("Pause");
    } else {
        playPause_->setIcon(symbol(this, "media-playback-start", QStyle::SP_MediaPlay));
        playPause_->setAccessibleName("Play");
    }
    // True only if the notice came or went; a notice replaced by another text keeps the same rows
    // and gives false.
    return hadNotice != display.engineNotice.has_value();
}

QString PlainWindowView::titleFor(const std::optional<std::string>& genreName)
{
    if (!genreName || genreName->empty())
        return "Quillbox";
    return QString("Quillbox \u2014 ") + QString::fromStdString(*genreName);
}

double PlainWindowView::clampedVolume(double value)
{
    // Tested first because std::clamp would let a NaN through. Infinity also gives 0, not 100.
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, 0.0, 100.0);
}

std::expected<void, std::string> PlainWindowView::writePNG(QWidget* content, const std::filesystem::path& file)
{
    if (!content)
        return std::unexpected(std::string("no content view"));
    // The picture is encoded in memory before the file is touched, so a failed grab or encoding
    // leaves an existing file as it was.
    const QRect bounds = content->rect();
    const QPixmap picture = content->grab();
    if (picture.isNull())
        return std::unexpected(
            fmt::format("no bitmap for ({}, {}, {}, {})", bounds.x(), bounds.y(), bounds.width(), bounds.height()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.toImage().save(&buffer, "PNG"))
        return std::unexpected(std::string("PNG encoding failed"));
    // The view points into bytes without copying, so bytes has to stay alive and unchanged during
    // the write.
    if (auto written = core::AtomicFile::write(file, std::string_view(bytes.constData(), bytes.size())); !written)
        return std::unexpected(written.error().message());
    return {};
}

// Has no parent widget, so its creator must delete it. The flags name the title, close and
// minimise hints and leave out maximise.
PlainWindow::PlainWindow()
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
{
    setWindowTitle("Quillbox");
}

QString PlainWindow::settingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Quillbox/vardle.conf";
}

void PlainWindow::setFrameAutosave()
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    const QByteArray saved = settings.value(qt(frameAutosaveName)).toByteArray();
    // Without a saved frame the window stays where the caller put it.
    if (!saved.isEmpty())
        restoreGeometry(saved);
    // Set after the restore, so that on the first call the restored geometry is not written
    // straight back.
    autosave_ = true;
}

void PlainWindow::saveFrame()
{
    // Moves of a hidden window, such as centring it before it is shown, are not stored.
    if (!autosave_ || !isVisible())
        return;
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(qt(frameAutosaveName), saveGeometry());
}

void PlainWindow::closeEvent(QCloseEvent* event)
{
    // Saved first, while the window is still visible; once hidden, saveFrame() would do nothing.
    // The close is accepted before onClose_ runs, so the callback cannot veto it through its own
    // result.
    saveFrame();
    event->accept();
    if (onClose_)
        onClose_();
}

void PlainWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    saveFrame();
}

void PlainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    saveFrame();
}

} // namespace shell
