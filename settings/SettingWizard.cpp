/*
 * A five-page wizard that gathers one server profile and writes it into the settings store. On
 * Next each page checks its fields and hands what it accepted to the wizard through TakeServer,
 * TakeUser or TakeSetName, which fill m_values. Only the end page's validatePage, run on Finish,
 * calls StoreProfile, which writes the profile under the first free server number and saves the
 * store. Input mistakes go through Tell, which queues them and shows them one at a time in boxes
 * that do not block. The side and corner pictures are painted at run time, and left empty on
 * displays under 8 bits per pixel.
 */
#include "settings/SettingWizard.h"

#include "settings/IntegerText.h"
#include "settings/SettingsStore.h"
#include "views/QtText.h"
#include "views/SaslFields.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

using zephtal::ToUtf8;

namespace {

// The classic wizard sizes of the side picture and the header's corner picture.
constexpr QSize kWatermarkSize(164, 314);
// Sizes are in device-independent pixels; DrawPicture multiplies them by the screen's pixel ratio.
constexpr QSize kLogoSize(49, 49);

// A night-blue gradient with a small chat network: a server with the users' machines around it.
// It is drawn rather than loaded so the program carries no image files.
QPixmap DrawPicture(QSize size, qreal ratio) {
    // The pixmap is allocated at physical size and marked with the ratio, so the painting below
    // works in logical units; for example, 164×314 at ratio 2 is 328×628 device pixels.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    // The gradient runs top to bottom over the full logical height, dark at the top and lighter
    // below.
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x14, 0x22, 0x44));
    sky.setColorAt(1, QColor(0x2c, 0x6e, 0xa3));
    p.fillRect(QRect(QPoint(), size), sky);

    // The motif is drawn in a 100-unit square: the whole of a square picture, the lower part of
    // a tall one, where the eye rests below the page's title.
    const qreal side = std::min(size.width(), size.height());
    // For the 164×314 watermark, side is 164, the x offset is 0 and the y offset is (314−164)×0.8
    // = 120, so the motif spans y 120 to 284. For the 49×49 logo both offsets are 0.
    p.translate((size.width() - side) / 2, (size.height() - side) * 0.8);
    // 100 units map to side pixels: a factor of 1.64 for the watermark and 0.49 for the logo.
    p.scale(side / 100, side / 100);

    const QPointF hub(50, 50);
    constexpr int kUsers = 6;
    constexpr qreal kRing = 34;
    QPointF users[kUsers];
    for (int i = 0; i < kUsers; ++i) {
        // Starting at −π/2 puts user 0 straight above the hub, at (50, 16), with the others
        // following every 60 degrees.
        const qreal angle = -std::numbers::pi / 2 + i * 2 * std::numbers::pi / kUsers;
        users[i] = hub + QPointF(kRing * std::cos(angle), kRing * std::sin(angle));
    }

    // The spokes to the hub are drawn more opaque (alpha 150) than the ring between neighbours
    // (alpha 70).
    p.setPen(QPen(QColor(0xb8, 0xd8, 0xf0, 150), 1.6));
    for (const QPointF& u : users)
        p.drawLine(hub, u);
    p.setPen(QPen(QColor(0xb8, 0xd8, 0xf0, 70), 1.2));
    for (int i = 0; i < kUsers; ++i)
        p.drawLine(users[i], users[(i + 1) % kUsers]);

    p.setPen(Qt::NoPen);
    for (int i = 0; i < kUsers; ++i) {
        p.setBrush(QColor(0x8f, 0xd3, 0xff, 60));
        p.drawEllipse(users[i], 8, 8);
        // Odd-numbered users get the warm colour and even ones the pale colour, drawn over a
        // larger faint halo.
        p.setBrush(i % 2 ? QColor(0xff, 0xd8, 0x8a) : QColor(0xe8, 0xf4, 0xff));
        p.drawEllipse(users[i], 4.5, 4.5);
    }

    // The server: a rack of three units, each with a lamp.
    const QRectF rack(hub.x() - 11, hub.y() - 15, 22, 30);
    // The rack is 22×30 centred on the hub, so it spans x 39 to 61 and y 35 to 65.
    p.setBrush(QColor(0x0d, 0x18, 0x30));
    p.setPen(QPen(QColor(0xe8, 0xf4, 0xff), 1.4));
    p.drawRoundedRect(rack, 3, 3);
    for (int unit = 0; unit < 3; ++unit) {
        // The units' lines sit at y 41, 50 and 59, and each lamp is at the right end of its line.
        const qreal y = rack.top() + 5 + unit * 9;
        p.setPen(QPen(QColor(0x8f, 0xb8, 0xe0), 1.2));
        p.drawLine(QPointF(rack.left() + 4, y + 1), QPointF(rack.right() - 8, y + 1));
        p.setPen(Qt::NoPen);
        // Only the top unit's lamp is green; the other two are blue.
        p.setBrush(unit == 0 ? QColor(0x7d, 0xf0, 0x9c) : QColor(0x8f, 0xd3, 0xff));
        p.drawEllipse(QPointF(rack.right() - 4.5, y + 1), 1.6, 1.6);
    }
    return pixmap;
}

void AddText(QVBoxLayout* layout, const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    layout->addWidget(label);
}

// Names and addresses are typed in plain letters, so the input method is kept off there.
QLineEdit* AddField(QVBoxLayout* layout, const char* name, bool plainLetters = true) {
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(name));
    if (plainLetters) {
        field->setAttribute(Qt::WA_InputMethodEnabled, false);
        field->setInputMethodHints(Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
    }
    // The layout reparents the field to the page it belongs to.
    layout->addWidget(field);
    return field;
}

void Point(QLineEdit* field) {
    // Focusing and selecting the field lets the next keystrokes replace the refused text.
    field->setFocus();
    field->selectAll();
}

} // namespace

// ---- The wizard ------------------------------------------------------------------------------

CSettingWizard::CSettingWizard(CSettingsStore& store, QWidget* parent)
    : QWizard(parent), m_store(store) {
    setWindowTitle(QStringLiteral("サーバ設定ウィザード"));
    setWizardStyle(QWizard::ModernStyle);
    setButtonText(QWizard::BackButton, QStringLiteral("< 戻る(&B)"));
    setButtonText(QWizard::NextButton, QStringLiteral("次へ(&N) >"));
    setButtonText(QWizard::FinishButton, QStringLiteral("完了"));
    setButtonText(QWizard::CancelButton, QStringLiteral("キャンセル"));

    // The page ids fix the order of the pages, and the inner pages get the wizard itself so they
    // can hand their values back.
    setPage(IntroPageId, new CIntro1Page(this));
    setPage(ServerPageId, new CNext1Page(*this));
    setPage(UserPageId, new CNext2Page(*this));
    setPage(SetNamePageId, new CNext3Page(*this));
    setPage(EndPageId, new CEndPage(*this));

    const QScreen* display = screen();
    // Before the window has a screen the depth reads as 0, which leaves the pictures empty.
    ShowPicturesFor(display ? display->depth() : 0);
}

void CSettingWizard::ShowPicturesFor(int bitsPerPixel) {
    QPixmap watermark;
    QPixmap logo;
    // At 8 or more bits per pixel the pictures are drawn; otherwise both pixmaps stay null, and
    // setting them clears any picture shown before.
    if (bitsPerPixel > 7) {
        watermark = DrawPicture(kWatermarkSize, devicePixelRatioF());
        logo = DrawPicture(kLogoSize, devicePixelRatioF());
    }
    // The welcome and end pages carry the picture down their side; the pages between have a
    // header instead (their subtitle puts it up), with the picture in its corner.
    page(IntroPageId)->setPixmap(QWizard::WatermarkPixmap, watermark);
    page(EndPageId)->setPixmap(QWizard::WatermarkPixmap, watermark);
    // A logo set on the wizard shows in the header of the pages that have a subtitle.
    setPixmap(QWizard::LogoPixmap, logo);
}

void CSettingWizard::TakeServer(const std::string& host, int port, bool tls,
                                const SaslValues& sasl) {
    m_values.host = host;
    m_values.port = port;
    m_values.tls = tls;
    // TakeSasl copies the SASL method, account, passwords and client certificate into the profile
    // along with the plain server fields.
    zephtal::TakeSasl(m_values, sasl);
}

void CSettingWizard::TakeUser(const std::string& nickName, const std::string& userName,
                              const std::string& password) {
    m_values.nickName = nickName;
    m_values.userName = userName;
    m_values.password = password;
}

void CSettingWizard::TakeSetName(const std::string& setName) { m_values.setName = setName; }

bool CSettingWizard::ConnectNow() const {
    // The cast relies on EndPageId holding the CEndPage that the constructor installed.
    return static_cast<const CEndPage*>(page(EndPageId))->ConnectNow();
}

void CSettingWizard::StoreProfile() {
    // The profile goes after the last stored one, and m_stored records the number that was
    // written.
    const int n = settings::FirstFreeServerNumber(m_store);
    m_stored = n;
    // An empty set name would end the stored list here and hide the profile.
    m_store.SetString(settings::ServerSetNameKey(n),
                      m_values.setName.empty() ? m_values.host : m_values.setName);
    m_store.SetString(settings::ServerHostKey(n), m_values.host);
    m_store.SetInt(settings::ServerPortKey(n), m_values.port);
    m_store.SetString(settings::ServerUserNameKey(n), m_values.userName);
    m_store.SetString(settings::ServerNickNameKey(n), m_values.nickName);
    // The password is written even when empty, as are the user name and nickname.
    m_store.SetString(settings::ServerPasswordKey(n), m_values.password);
    // Absent reads as plain text, so a plain profile is written as it always was.
    if (m_values.tls)
        m_store.SetInt(settings::ServerTlsKey(n), 1);
    // Each stored profile gets a fresh identity, separate from its number.
    m_store.SetString(settings::ServerIdKey(n), settings::NewServerId());
    // Likewise, a profile without SASL is written without its keys.
    if (m_values.sasl != settings::kSaslNone) {
        // The client certificate and its password are written only inside this branch, so a
        // profile without SASL carries neither.
        m_store.SetString(settings::ServerSaslKey(n), m_values.sasl);
        m_store.SetString(settings::ServerSaslAccountKey(n), m_values.saslAccount);
        m_store.SetString(settings::ServerSaslPasswordKey(n), m_values.saslPassword);
        m_store.SetInt(settings::ServerSaslPlainWithoutTlsKey(n),
                       m_values.saslPlainWithoutTls ? 1 : 0);
        m_store.SetString(settings::ServerClientCertKey(n), m_values.clientCert);
        m_store.SetString(settings::ServerClientCertPasswordKey(n), m_values.clientCertPassword);
    }
    // The connect dialog and a profile without names start from the user's names: a first
    // start has none yet, and gets the ones just typed.
    for (const auto& [name, value] : {std::pair{settings::NickName, m_values.nickName},
                                      std::pair{settings::UserName, m_values.userName}})
        if (settings::Get(m_store, name).empty())
            settings::Set(m_store, name, value);
    // The store is saved once, after all the keys, so a wizard cancelled before Finish writes
    // nothing.
    m_store.Save();
}

void CSettingWizard::Tell(const QStringList& messages) {
    // A message still up from an earlier Next gives way without calling up those behind it.
    if (m_message) {
        // The old queue is replaced just below, so the closing box must no longer trigger
        // ShowNextMessage.
        m_message->disconnect(this);
        m_message->close();
    }
    m_queued = messages;
    ShowNextMessage();
}

void CSettingWizard::ShowNextMessage() {
    // An empty queue ends the chain of boxes.
    if (m_queued.isEmpty())
        return;
    m_message = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zephtal"),
                                m_queued.takeFirst(), QMessageBox::Ok, this);
    // Each box frees itself on close, so m_message becomes null once the last one is dismissed.
    m_message->setAttribute(Qt::WA_DeleteOnClose);
    // Dismissing a box opens the next queued one, so several messages come one after another
    // rather than together.
    connect(m_message, &QMessageBox::finished, this, &CSettingWizard::ShowNextMessage);
    m_message->open();
}

// ---- Step 1 ----------------------------------------------------------------------------------

CIntro1Page::CIntro1Page(QWidget* parent) : QWizardPage(parent) {
    setTitle(QStringLiteral("設定ウィザードの開始"));
    auto* layout = new QVBoxLayout(this);
    AddText(layout, QStringLiteral("Marulend Chat Clientの設定ウィザードを開始します。"));
    AddText(layout, QStringLiteral("「次へ」を押すと設定を続けます。途中でやめるときは"
                                   "「キャンセル」を、前の画面に戻るときは「戻る」を押して"
                                   "ください。"));
    AddText(layout, QStringLiteral("ここで設定した内容は、あとからいつでも変更できます。"));
    layout->addStretch();
}

// ---- Step 2 ----------------------------------------------------------------------------------

CNext1Page::CNext1Page(CSettingWizard& wizard) : QWizardPage(&wizard), m_wizard(wizard) {
    setTitle(QStringLiteral("サーバの設定"));
    setSubTitle(QStringLiteral("サーバの設定をおこないます。"));
    auto* layout = new QVBoxLayout(this);
    AddText(layout, QStringLiteral("接続するサーバのアドレス(ホスト名)を入力してください。"
                                   "例)irc.example.netなど"));
    m_host = AddField(layout, "Host");
    layout->addSpacing(8);
    AddText(layout, QStringLiteral("ポート番号を入力してください。例)6667など"));
    m_port = AddField(layout, "Port");
    m_port->setText(QString::number(settings::kDefaultServerPort));
    layout->addSpacing(8);
    m_tls = new QCheckBox(QStringLiteral("SSL/TLS を使用する"), this);
    m_tls->setObjectName(QStringLiteral("Tls"));
    layout->addWidget(m_tls);
    // The usual port follows the switch; a port of the user's own stays.
    connect(m_tls, &QCheckBox::toggled, this, [this](bool on) {
        // Text that is not an integer leaves the port as typed.
        if (const std::optional<int> port = settings::ReadInteger(m_port->text()))
            m_port->setText(QString::number(settings::PortForTls(on, *port)));
    });
    layout->addSpacing(8);
    AddText(layout, QStringLiteral("サーバが SASL による認証を求めるときは、その方式を選んでくだ"
                                   "さい。わからなければ「なし」のままでかまいません。"));
    // The SASL fields start from default values, which leave SASL at "none".
    m_sasl = new zephtal::CSaslFields(SaslValues{}, this);
    layout->addWidget(m_sasl);
    layout->addStretch();
}

// Every mistake is gathered into one message list, and focus goes to the first field refused. With
// the host empty and the port "abc", both messages show and focus goes to the port. A port of 0 is
// reported only when a host was given.
bool CNext1Page::validatePage() {
    QStringList messages;
    QLineEdit* refused = nullptr;
    const std::optional<int> port = settings::ReadInteger(m_port->text());
    if (!port) {
        messages << QStringLiteral("整数を入力してください。");
        refused = m_port;
    }
    if (m_host->text().isEmpty()) {
        messages << QStringLiteral("ホスト情報が入力されていません。");
        if (!refused)
            refused = m_host;
    } else if (port && *port == 0) {
        messages << QStringLiteral("ポート番号が不正です。");
        refused = m_port;
    }
    const zephtal::CSaslFields::Mistake sasl = m_sasl->Check(m_tls->isChecked());
    if (sasl.field) {
        messages << sasl.text;
        if (!refused)
            refused = sasl.field;
    }
    if (!port || refused) {
        // Refused before the page changes, so the messages stand over the fields they are about.
        m_wizard.Tell(messages);
        Point(refused);
        return false;
    }
    // m_values changes only once the page has passed every check.
    m_wizard.TakeServer(ToUtf8(m_host->text()), *port, m_tls->isChecked(), m_sasl->Values());
    return true;
}

// ---- Step 3 ----------------------------------------------------------------------------------

CNext2Page::CNext2Page(CSettingWizard& wizard) : QWizardPage(&wizard), m_wizard(wizard) {
    setTitle(QStringLiteral("ユーザ情報の設定"));
    setSubTitle(QStringLiteral("ユーザ情報の設定をおこないます。"));
    auto* layout = new QVBoxLayout(this);
    AddText(layout, QStringLiteral("ユーザネームを入力してください。あなたを識別できる名前なら"
                                   "何でもかまいません。メールアドレスを入力する人が多いよう"
                                   "です。"));
    m_userName = AddField(layout, "UserName");
    layout->addSpacing(8);
    AddText(layout, QStringLiteral("標準で使用するニックネームを入力してください。"));
    m_nickName = AddField(layout, "NickName");
    layout->addSpacing(8);
    AddText(layout, QStringLiteral("パスワードを使用するなら、パスワードを入力してください。"));
    m_password = AddField(layout, "Password");
    m_password->setEchoMode(QLineEdit::Password);
    layout->addStretch();
}

bool CNext2Page::validatePage() {
    QLineEdit* refused = nullptr;
    QString message;
    // Nickname and user name are checked in that order, and at most one message is given.
    if (m_nickName->text().isEmpty()) {
        refused = m_nickName;
        message = QStringLiteral("ニックネームが入力されていません。");
    } else if (m_userName->text().isEmpty()) {
        refused = m_userName;
        message = QStringLiteral("ユーザネームが入力されていません。");
    }
    if (refused) {
        m_wizard.Tell({message});
        Point(refused);
        return false;
    }
    // The nickname is passed first, the reverse of the order the fields appear on the page.
    m_wizard.TakeUser(ToUtf8(m_nickName->text()), ToUtf8(m_userName->text()),
                      ToUtf8(m_password->text()));
    return true;
}

// ---- Step 4 ----------------------------------------------------------------------------------

CNext3Page::CNext3Page(CSettingWizard& wizard) : QWizardPage(&wizard), m_wizard(wizard) {
    setTitle(QStringLiteral("設定名"));
    setSubTitle(QStringLiteral("最後に、設定のための名前を付けます。"));
    auto* layout = new QVBoxLayout(this);
    AddText(layout, QStringLiteral("設定名は、この設定を保存しておくときの名前です。"
                                   "空欄のままにすると、ホスト名が設定名になります。"));
    AddText(layout, QStringLiteral("例)ホスト名がirc.example.net、ニックネームがtaroなら"
                                   "「example-taro」など"));
    // People name their profiles in Japanese, so the input method stays on here.
    m_setName = AddField(layout, "SetName", false);
    layout->addStretch();
}

bool CNext3Page::validatePage() {
    // The set name may be empty; StoreProfile then uses the host in its place.
    m_wizard.TakeSetName(ToUtf8(m_setName->text()));
    return true;
}

// ---- Step 5 ----------------------------------------------------------------------------------

CEndPage::CEndPage(CSettingWizard& wizard) : QWizardPage(&wizard), m_wizard(wizard) {
    setTitle(QStringLiteral("設定ウィザードの終了"));
    auto* layout = new QVBoxLayout(this);
    AddText(layout, QStringLiteral("設定は完了しました。"));
    AddText(layout, QStringLiteral("「完了」を押すと、設定を保存してウィザードを閉じます。"));
    layout->addSpacing(8);
    m_connectNow = new QCheckBox(QStringLiteral("今すぐ接続する"), this);
    m_connectNow->setObjectName(QStringLiteral("ConnectNow"));
    // Connecting now is the default choice.
    m_connectNow->setChecked(true);
    layout->addWidget(m_connectNow);
    layout->addStretch();
}

bool CEndPage::validatePage() {
    // Finish stores the profile; the page never refuses, so the wizard always closes.
    m_wizard.StoreProfile();
    return true;
}

// The choice is read when asked, so it reflects the box as it stands at that moment.
bool CEndPage::ConnectNow() const { return m_connectNow->isChecked(); }
