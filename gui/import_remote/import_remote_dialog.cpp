#include "import_remote/import_remote_dialog.h"

#include "brelo/signal/import_period.h"
#include "brelo/signal/remote_import.h"
#include "brelo/signal/remote_set_reader.h"
#include "brelo/signal/signal_file.h"
#include "runtime/user_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

namespace sig = brelo::signal;

namespace {

constexpr int kEntryRole = Qt::UserRole;      // remote list: index into the entries
constexpr int kButtonRole = Qt::UserRole + 1; // button list: index into the remote's buttons

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::filesystem::path toPath(const QString &path)
{
    return std::filesystem::path(path.toStdString());
}

} // namespace

ImportRemoteDialog::ImportRemoteDialog(QWidget *parent, const Target &target, const QString &databaseFolder)
    : QDialog(parent), m_target(target)
{
    setObjectName(QStringLiteral("ImportRemote"));
    setWindowTitle(QStringLiteral("Import Remote"));

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("Search by name or maker"));
    m_search->setClearButtonEnabled(true);
    m_remotes = new QListWidget(this);
    m_remotes->setObjectName(QStringLiteral("remotes"));
    m_otherFile = new QPushButton(QStringLiteral("Other file..."), this);
    m_otherFile->setObjectName(QStringLiteral("otherFile"));

    m_remoteInfo = new QLabel(this);
    m_remoteInfo->setWordWrap(true);
    m_buttons = new QListWidget(this);
    m_buttons->setObjectName(QStringLiteral("buttons"));
    m_up = new QPushButton(QStringLiteral("Up"), this);
    m_down = new QPushButton(QStringLiteral("Down"), this);
    m_up->setObjectName(QStringLiteral("up"));
    m_down->setObjectName(QStringLiteral("down"));
    m_choiceInfo = new QLabel(this);
    m_choiceInfo->setWordWrap(true);

    m_showUnsendable = new QCheckBox(QStringLiteral("Show remotes that cannot be sent"), this);
    m_showUnsendable->setObjectName(QStringLiteral("showUnsendable"));

    m_period = new QDoubleSpinBox(this);
    m_period->setObjectName(QStringLiteral("period"));
    m_period->setDecimals(4);
    m_period->setRange(sig::kMinSamplePeriodUs, sig::kMaxSamplePeriodUs);
    m_period->setSuffix(QStringLiteral(" µs"));
    m_periodInfo = new QLabel(this);
    m_periodInfo->setObjectName(QStringLiteral("periodInfo"));
    m_periodInfo->setWordWrap(true);
    m_chosenPeriod
        = sig::importSamplePeriod(sig::recordedSamplePeriods(toPath(target.remoteSetPath), toPath(target.dataRoot)),
                                  sig::toolDeviceFromEnvironment());
    m_period->setValue(m_chosenPeriod.microseconds);
    m_periodShown = m_period->value();
    m_advanced = new QToolButton(this);
    m_advanced->setObjectName(QStringLiteral("advanced"));
    m_advanced->setText(QStringLiteral("Advanced"));
    m_advanced->setCheckable(true);
    m_advanced->setAutoRaise(true);
    m_advanced->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advanced->setArrowType(Qt::RightArrow);
    m_periodControls = new QWidget(this);
    // Most users never need another period; recordings at another one are the reason to look.
    m_advanced->setVisible(!m_chosenPeriod.recordingsDisagree);
    m_periodControls->setVisible(m_chosenPeriod.recordingsDisagree);

    auto *buttons = new QDialogButtonBox(this);
    m_import = buttons->addButton(QStringLiteral("Import"), QDialogButtonBox::AcceptRole);
    m_import->setObjectName(QStringLiteral("import"));
    buttons->addButton(QDialogButtonBox::Cancel);

    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Remotes"), this));
    left->addWidget(m_search);
    left->addWidget(m_remotes, 1);
    left->addWidget(m_showUnsendable);
    left->addWidget(m_otherFile, 0, Qt::AlignLeft);
    auto *order = new QVBoxLayout;
    order->addWidget(m_up);
    order->addWidget(m_down);
    order->addStretch(1);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_buttons, 1);
    buttonRow->addLayout(order);
    auto *right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Buttons (checked ones go to buttons 1-12, top first)"), this));
    right->addWidget(m_remoteInfo);
    right->addLayout(buttonRow, 1);
    right->addWidget(m_choiceInfo);
    right->addWidget(m_periodInfo);
    right->addWidget(m_advanced, 0, Qt::AlignLeft);
    auto *periodRow = new QHBoxLayout(m_periodControls);
    periodRow->setContentsMargins(0, 0, 0, 0);
    periodRow->addWidget(new QLabel(QStringLiteral("Sample period:"), m_periodControls));
    periodRow->addWidget(m_period);
    periodRow->addStretch(1);
    right->addWidget(m_periodControls);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto *main = new QVBoxLayout(this);
    const QString slotName = target.slotCaption.isEmpty()
                                 ? QStringLiteral("remote %1").arg(target.slot)
                                 : QStringLiteral("remote %1 (%2)").arg(target.slot).arg(target.slotCaption);
    main->addWidget(new QLabel(QStringLiteral("Choose a remote from LIRC's remote database and up to twelve of its "
                                              "buttons; they replace the buttons of %1.")
                                   .arg(slotName),
                               this));
    main->addLayout(columns, 1);
    main->addWidget(buttons);
    resize(760, 480);

    for (const auto &file : sig::findLircConfigFiles(toPath(databaseFolder)))
        addFile(file, false);
    fillRemoteList();
    if (m_entries.empty())
        m_remoteInfo->setText(QStringLiteral("No remote definitions in %1: install the Debian package "
                                             "lirc-compat-remotes, or choose a lircd.conf with \"Other file...\"")
                                  .arg(databaseFolder));

    connect(m_search, &QLineEdit::textChanged, this, &ImportRemoteDialog::fillRemoteList);
    connect(m_showUnsendable, &QCheckBox::toggled, this, &ImportRemoteDialog::fillRemoteList);
    connect(m_advanced, &QToolButton::toggled, this, [this](bool open) {
        m_advanced->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_periodControls->setVisible(open);
    });
    connect(m_period, &QDoubleSpinBox::valueChanged, this, &ImportRemoteDialog::explainPeriod);
    explainPeriod();
    connect(m_remotes, &QListWidget::currentRowChanged, this, &ImportRemoteDialog::showRemote);
    connect(m_buttons, &QListWidget::itemChanged, this, &ImportRemoteDialog::updateChoice);
    connect(m_up, &QPushButton::clicked, this, [this] { moveButton(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveButton(1); });
    connect(m_otherFile, &QPushButton::clicked, this, &ImportRemoteDialog::otherFile);
    connect(m_import, &QPushButton::clicked, this, &ImportRemoteDialog::importChosen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    updateChoice();
}

void ImportRemoteDialog::addFile(const std::filesystem::path &file, bool reportErrors)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    std::string error = in ? std::string() : "cannot open the file; check that you may read it";
    std::optional<std::vector<sig::LircRemote>> remotes;
    if (in)
        remotes = sig::readLircRemotes(text.str(), &error);
    if (!remotes) {
        // Database folders hold other LIRC files too (lircmd.conf); only a file the user chose is reported.
        if (reportErrors)
            showMessage(this, QStringLiteral("Cannot read %1 as a LIRC remote definition: %2")
                                  .arg(QString::fromStdString(file.string()), fromUtf8(error)));
        return;
    }
    for (auto &remote : *remotes) {
        if (!remote.buttons.empty())
            m_entries.push_back({std::move(remote), QString::fromStdString(file.string())});
    }
}

void ImportRemoteDialog::fillRemoteList()
{
    const QString word = m_search->text().trimmed();
    const QSignalBlocker blocker(m_remotes);
    m_remotes->clear();
    int current = -1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries[i];
        const QString name = fromUtf8(e.remote.name);
        if (!e.remote.unsupported.empty() && !m_showUnsendable->isChecked())
            continue;
        if (!word.isEmpty() && !name.contains(word, Qt::CaseInsensitive) && !e.file.contains(word, Qt::CaseInsensitive))
            continue;
        auto *item = new QListWidgetItem(name, m_remotes);
        item->setData(kEntryRole, static_cast<int>(i));
        item->setToolTip(e.file);
        if (!e.remote.unsupported.empty()) {
            item->setText(name + QStringLiteral(" (cannot be sent)"));
            item->setToolTip(e.file + QStringLiteral("\n") + fromUtf8(e.remote.unsupported));
            item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
        }
        if (static_cast<int>(i) == m_shown)
            current = m_remotes->count() - 1;
    }
    m_remotes->setCurrentRow(current);
}

const sig::LircRemote *ImportRemoteDialog::chosenRemote() const
{
    return m_shown < 0 ? nullptr : &m_entries[static_cast<std::size_t>(m_shown)].remote;
}

void ImportRemoteDialog::showRemote()
{
    const QListWidgetItem *item = m_remotes->currentItem();
    m_shown = item ? item->data(kEntryRole).toInt() : -1;
    const QSignalBlocker blocker(m_buttons);
    m_buttons->clear();
    const sig::LircRemote *remote = chosenRemote();
    if (!remote) {
        m_remoteInfo->clear();
        updateChoice();
        return;
    }
    const Entry &entry = m_entries[static_cast<std::size_t>(m_shown)];
    if (!remote->unsupported.empty()) {
        m_remoteInfo->setText(
            QStringLiteral("%1 cannot be imported: %2").arg(fromUtf8(remote->name), fromUtf8(remote->unsupported)));
    } else {
        m_remoteInfo->setText(QStringLiteral("%1: %2 buttons, from %3")
                                  .arg(fromUtf8(remote->name))
                                  .arg(remote->buttons.size())
                                  .arg(entry.file));
    }
    // The likely buttons first, checked; then the rest in the file's order.
    const auto defaults = sig::defaultButtonChoice(*remote, static_cast<std::size_t>(sig::kButtonCount));
    std::vector<std::size_t> order = sig::defaultButtonChoice(*remote, remote->buttons.size());
    for (std::size_t position = 0; position < order.size(); ++position) {
        const std::size_t index = order[position];
        auto *item = new QListWidgetItem(fromUtf8(remote->buttons[index].name), m_buttons);
        item->setData(kButtonRole, static_cast<int>(index));
        if (remote->unsupported.empty()) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(position < defaults.size() ? Qt::Checked : Qt::Unchecked);
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        }
    }
    updateChoice();
}

QStringList ImportRemoteDialog::chosenButtons() const
{
    QStringList names;
    for (int row = 0; row < m_buttons->count(); ++row) {
        if (m_buttons->item(row)->checkState() == Qt::Checked)
            names.append(m_buttons->item(row)->text());
    }
    return names;
}

void ImportRemoteDialog::moveButton(int by)
{
    const int row = m_buttons->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= m_buttons->count())
        return;
    QListWidgetItem *item = m_buttons->takeItem(row);
    m_buttons->insertItem(to, item);
    m_buttons->setCurrentRow(to);
    updateChoice();
}

void ImportRemoteDialog::updateChoice()
{
    const QStringList names = chosenButtons();
    QStringList assigned;
    for (int i = 0; i < names.size() && i < sig::kButtonCount; ++i)
        assigned.append(QStringLiteral("%1 %2").arg(i + 1).arg(names[i]));
    const sig::LircRemote *remote = chosenRemote();
    const bool usable = remote && remote->unsupported.empty();
    if (names.size() > sig::kButtonCount)
        m_choiceInfo->setText(QStringLiteral("%1 buttons checked; a remote has 12: uncheck %2.")
                                  .arg(names.size())
                                  .arg(names.size() - sig::kButtonCount));
    else
        m_choiceInfo->setText(names.isEmpty() ? QStringLiteral("No button checked.")
                                              : QStringLiteral("Buttons: ") + assigned.join(QStringLiteral(", ")));
    m_import->setEnabled(usable && !names.isEmpty() && names.size() <= sig::kButtonCount);
    m_up->setEnabled(usable);
    m_down->setEnabled(usable);
}

void ImportRemoteDialog::explainPeriod()
{
    const auto inMicroseconds = [](double us) { return QStringLiteral("%1 µs").arg(us, 0, 'g', 6); };
    const QString why = fromUtf8(m_chosenPeriod.reason);
    if (m_period->value() == m_periodShown)
        m_periodInfo->setText(QStringLiteral("Signals are made at %1 per sample, %2.")
                                  .arg(inMicroseconds(m_chosenPeriod.microseconds), why));
    else
        m_periodInfo->setText(
            QStringLiteral("Signals are made at %1 per sample, as set below; otherwise %2, %3.")
                .arg(inMicroseconds(m_period->value()), inMicroseconds(m_chosenPeriod.microseconds), why));
}

void ImportRemoteDialog::otherFile()
{
    const auto chosen
        = chooseFileToOpen(this,
                           QStringLiteral("LIRC remote definitions (*.conf *lircd.conf*)|*.conf *lircd.conf*|"
                                          "All files (*)|*|"),
                           QString());
    if (!chosen)
        return;
    const std::size_t before = m_entries.size();
    addFile(toPath(*chosen), true);
    if (m_entries.size() == before)
        return;
    // Show what the file brought: the search or the switch may hide it otherwise.
    m_shown = static_cast<int>(before);
    m_search->clear();
    if (!m_entries[before].remote.unsupported.empty())
        m_showUnsendable->setChecked(true);
    fillRemoteList();
    showRemote();
}

void ImportRemoteDialog::importChosen()
{
    const sig::LircRemote *remote = chosenRemote();
    const QStringList names = chosenButtons();
    if (!remote || names.isEmpty() || names.size() > sig::kButtonCount)
        return;
    std::vector<std::string> wanted;
    for (const QString &name : names)
        wanted.push_back(name.toStdString());
    std::string error;
    const auto indexes = sig::buttonsByName(*remote, wanted, &error);
    if (!indexes) {
        showMessage(this, fromUtf8(error));
        return;
    }
    sig::RemoteImport request;
    request.remoteSet = toPath(m_target.remoteSetPath);
    request.dataRoot = toPath(m_target.dataRoot);
    request.slot = m_target.slot;
    request.buttons = *indexes;
    // Untouched, the box holds the chosen period rounded to its decimals.
    // The chosen period gives way to a coarser one where a press would not fit a file at it.
    request.samplePeriodUs = m_period->value() == m_periodShown
                                 ? sig::fitPeriodToPresses(m_chosenPeriod, *remote, *indexes).microseconds
                                 : m_period->value();
    // Only the buttons about to be written count: the others keep their recordings.
    QStringList replaced;
    for (int slot : sig::recordedButtonSlots(request.remoteSet, request.dataRoot, m_target.slot, &error)) {
        if (slot <= names.size())
            replaced.append(QString::number(slot));
    }
    if (!replaced.isEmpty()) {
        const auto answer = showMessage(this,
                                        QStringLiteral("Button%1 %2 of remote %3 already hold%4 a recorded signal. "
                                                       "Replace %5 with the imported one%6?")
                                            .arg(replaced.size() > 1 ? QStringLiteral("s") : QString())
                                            .arg(replaced.join(QStringLiteral(", ")))
                                            .arg(m_target.slot)
                                            .arg(replaced.size() > 1 ? QString() : QStringLiteral("s"))
                                            .arg(replaced.size() > 1 ? QStringLiteral("them") : QStringLiteral("it"))
                                            .arg(replaced.size() > 1 ? QStringLiteral("s") : QString()),
                                        UserDialogs::Buttons::YesNo);
        if (answer != UserDialogs::Answer::Yes)
            return;
        request.replaceRecorded = true;
    }
    const auto result = sig::importRemoteButtons(*remote, request, &error);
    if (!result) {
        QString text = fromUtf8(error);
        text[0] = text[0].toUpper();
        showMessage(this, text);
        return;
    }
    emit imported();
    accept();
}
