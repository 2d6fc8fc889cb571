#include "AboutDialog.h"

#include "ImagePanel.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTextCursor>
#include <QVBoxLayout>

static void initIconResourcesForAbout()
{
    // The icons live in a static library, so their registration must be asked for;
    // asking twice registers them once.
    Q_INIT_RESOURCE(icons);
}

namespace {

constexpr int kTextGap = 15;
constexpr int kButtonLeft = 190;
const QSize kLogoAreaSize(32, 31);
const QRect kLogoBounds(2, 2, 32, 32);
const QSize kTextScrollSize(495, 307);

// Qt does not report who made it, so the run-time vendor is named here.
const QString kRunTimeVendor = QStringLiteral("The Qt Company");

QString operatingSystemLine()
{
    return QSysInfo::productType() + QStringLiteral(" - ") + QSysInfo::currentCpuArchitecture() + QStringLiteral(" - ")
        + QSysInfo::productVersion();
}

} // namespace

AboutDialog::AboutDialog(QWidget *parent, bool /*modal*/, const QString &version, const QString &logoAddress)
    : QDialog(parent)
{
    initIconResourcesForAbout();
    setModal(true);
    setWindowTitle(QStringLiteral("About Corvane"));

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize); // sized to its contents, not resizable
    layout->setSpacing(0);
    buildTopRow(logoAddress);
    buildTextArea(version);
    buildButtonRow();
}

QString AboutDialog::logoResource()
{
    return QStringLiteral(":/net/velmora/corvane/icons/iconlogo32x32.png");
}

QString AboutDialog::aboutText(const QString &version)
{
    return QStringLiteral("Corvane ") + version + QStringLiteral("\nMade by Velmora")
        + QStringLiteral("\nhttp://www.velmora.net")
        + QStringLiteral("\n\nSupported TLDs : com/net/info/us/biz/cc/org/mobi")
        + QStringLiteral("\n\n\nOperating System : ") + operatingSystemLine() + QStringLiteral("\nQt run time : ")
        + QString::fromLatin1(qVersion()) + u';' + kRunTimeVendor;
}

void AboutDialog::buildTopRow(const QString &logoAddress)
{
    m_logoArea = new QWidget(this);
    m_logoArea->setFixedSize(kLogoAreaSize);
    // Placed by its bounds, not by a layout; it may stick out of its area by a pixel.
    m_logoPanel = new ImagePanel(logoAddress, m_logoArea);
    m_logoPanel->setGeometry(kLogoBounds);

    m_headingLabel = new QLabel(QStringLiteral("Corvane - Domain Name Checker"), this);
    m_headingLabel->setFont(QFont(QStringLiteral("Arial"), 18, QFont::Bold));

    auto *row = new QHBoxLayout;
    row->addWidget(m_logoArea);
    row->addWidget(m_headingLabel);
    row->addStretch(1);
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
}

void AboutDialog::buildTextArea(const QString &version)
{
    m_aboutArea = new QPlainTextEdit(this);
    m_aboutArea->setReadOnly(true); // what it says cannot be changed, only copied
    m_aboutArea->setFixedSize(kTextScrollSize);
    m_aboutArea->setPlainText(aboutText(version));
    // Open at the beginning of the text.
    m_aboutArea->moveCursor(QTextCursor::Start);

    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->addSpacing(kTextGap);
    layout->addWidget(m_aboutArea);
}

void AboutDialog::buildButtonRow()
{
    m_okButton = new QPushButton(QStringLiteral("   &OK   "), this);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->addSpacing(kButtonLeft - layout->contentsMargins().left());
    row->addWidget(m_okButton);
    row->addStretch(1);
    layout->addSpacing(layout->contentsMargins().top());
    layout->addLayout(row);
}
