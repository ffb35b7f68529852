/* The Stream page: the main window's stream service as a common service
 * from the "rtmp_common" catalogue or a custom server, with its key. The
 * page is hidden here, but it loads the service, locks while a stream is
 * live and, when marked, saves it through the main window, which keeps the
 * key and password out of its files. GUI thread. */

#include "window-basic-settings.hpp"

#include "auth-base.hpp"
#include "platform-settings.hpp"
#include "qt-wrappers.hpp"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include "ui_ZIZBasicSettings.h"

#include <cstring>

// The kind travels as the item's data. Catalogue services are added without any, and an invalid
// QVariant converts to 0, so ServiceNamed must stay 0. An empty selection reads as ServiceNamed
// for the same reason.
enum ServiceItem { ServiceNamed = 0, ServiceShowAll = 1, ServiceCustom = 2 };

static QString Utf8(const char *text)
{
	// Turns a null string into an empty one, so callers test isEmpty() rather than a pointer.
	return QString::fromUtf8(text ? text : "");
}

static int CurrentServiceKind(Ui_ZIZBasicSettings *ui)
{
	return ui->service->currentData().toInt();
}

void ZIZBasicSettings::InitStreamPage()
{
	ui->connectAccount2->setVisible(false);
	ui->disconnectAccount->setVisible(false);
	ui->bandwidthTestEnable->setVisible(false);

	// The bottom margin of the upper form and the top margin of the forms below it together make
	// one row spacing: 6 gives 3 + 3. Integer division drops the odd pixel, so 9 gives 4 + 4.
	const int half = ui->topStreamLayout->verticalSpacing() / 2;
	QMargins m = ui->topStreamLayout->contentsMargins();
	ui->topStreamLayout->setContentsMargins(m.left(), m.top(), m.right(), half);
	for (QLayout *layout : {static_cast<QLayout *>(ui->loginPageLayout), static_cast<QLayout *>(ui->streamkeyPageLayout)}) {
		m = layout->contentsMargins();
		layout->setContentsMargins(m.left(), half, m.right(), m.bottom());
	}

	// The list is filled before the slots are connected. Of the two slots, UpdateServerList is
	// connected first and so runs first: when "show all" is picked it rebuilds the list, and
	// UpdateKeyLink then reads the restored service rather than the "show all" entry.
	LoadServices(false);
	connect(ui->service, SIGNAL(currentIndexChanged(int)), this, SLOT(UpdateServerList()));
	connect(ui->service, SIGNAL(currentIndexChanged(int)), this, SLOT(UpdateKeyLink()));
}

/* Applies `settings` to the named property, so that the plug-in refills
 * its lists. */
static void ModifyProperty(ziz_properties_t *props, const char *name, ziz_data_t *settings)
{
	if (ziz_property_t *p = ziz_properties_get(props, name))
		ziz_property_modified(p, settings);
}

// Rebuilds the service list from the plug-in's property list, short or full, and reselects
// chosenServiceName if it is still there. Custom ends up at index 0, which LoadStream1Settings
// relies on, the services follow, and "show all" closes the short list.
void ZIZBasicSettings::LoadServices(bool showAll)
{
	ziz_properties_t *props = ziz_get_service_properties("rtmp_common");
	ZIZData settings = ZIZDataTake(ziz_data_create());
	ziz_data_set_bool(settings, "show_all", showAll);
	ModifyProperty(props, "show_all", settings);

	// Lasts until the method returns. Without it, clear() would run UpdateServerList with an empty
	// selection, which would overwrite chosenServiceName before it is looked up below, and empty
	// the server list as well.
	QSignalBlocker block(ui->service);
	ui->service->clear();

	QStringList names;
	ziz_property_t *services = props ? ziz_properties_get(props, "service") : nullptr;
	const size_t count = services ? ziz_property_list_item_count(services) : 0;
	for (size_t i = 0; i < count; i++)
		names << Utf8(ziz_property_list_item_string(services, i));
	// The short list keeps the plug-in's own order; the full one is sorted by name.
	if (showAll)
		std::sort(names.begin(), names.end());

	for (const QString &name : names)
		ui->service->addItem(name);
	if (!showAll)
		ui->service->addItem(LocaleQText("Basic.AutoConfig.StreamPage.Service.ShowAll"), QVariant(int(ServiceShowAll)));
	ui->service->insertItem(0, LocaleQText("Basic.AutoConfig.StreamPage.Service.Custom"), QVariant(int(ServiceCustom)));

	if (!chosenServiceName.isEmpty()) {
		const int idx = ui->service->findText(chosenServiceName, Qt::MatchExactly | Qt::MatchCaseSensitive);
		if (idx != -1)
			ui->service->setCurrentIndex(idx);
	}
	ziz_properties_destroy(props);
}

// Refills the servers for the selected service. The name is remembered first, so that a later pick
// of "show all" can return to it.
void ZIZBasicSettings::UpdateServerList()
{
	// "Show all" is a command, not a service. The list is reloaded in full and opened again, and
	// the early return leaves the server list alone, since it still belongs to the service that
	// LoadServices reselects.
	if (CurrentServiceKind(ui.get()) == ServiceShowAll) {
		LoadServices(true);
		ui->service->showPopup();
		return;
	}
	const QString name = ui->service->currentText();
	chosenServiceName = name;

	ziz_properties_t *props = ziz_get_service_properties("rtmp_common");
	ZIZData settings = ZIZDataTake(ziz_data_create());
	ziz_data_set_string(settings, "service", name.toUtf8().constData());
	ModifyProperty(props, "service", settings);

	// The label is what the user sees, while the item data holds the address that saving reads
	// back. Both are copied into QStrings before the properties that own them are destroyed.
	ui->server->clear();
	ziz_property_t *servers = props ? ziz_properties_get(props, "server") : nullptr;
	const size_t count = servers ? ziz_property_list_item_count(servers) : 0;
	for (size_t i = 0; i < count; i++)
		ui->server->addItem(Utf8(ziz_property_list_item_name(servers, i)),
				    Utf8(ziz_property_list_item_string(servers, i)));
	ziz_properties_destroy(props);
}

// Shows the rows that fit the service kind. The index argument is ignored and the kind is read
// from the combo box, so LoadStream1Settings can call this with any number.
void ZIZBasicSettings::on_service_currentIndexChanged(int)
{
	if (CurrentServiceKind(ui.get()) == ServiceShowAll)
		return;
	ui->disconnectAccount->setVisible(false);
	ui->bandwidthTestEnable->setVisible(false);
	ui->connectAccount2->setVisible(false);

	const bool custom = CurrentServiceKind(ui.get()) == ServiceCustom;
	for (QWidget *w : {static_cast<QWidget *>(ui->useAuth), static_cast<QWidget *>(ui->authUsernameLabel),
			   static_cast<QWidget *>(ui->authUsername), static_cast<QWidget *>(ui->authPwLabel),
			   ui->authPwWidget})
		w->setVisible(custom);

	if (custom) {
		/* The server row is always the layout's; it only has to show. */
		int row = -1;
		QFormLayout::ItemRole role;
		// A row of -1 means that the form does not hold the widget, and then it is inserted as the
		// second row.
		ui->streamkeyPageLayout->getWidgetPosition(ui->serverStackedWidget, &row, &role);
		if (row == -1)
			ui->streamkeyPageLayout->insertRow(1, ui->serverLabel, ui->serverStackedWidget);
		ui->serverStackedWidget->setCurrentIndex(1);
		ui->serverStackedWidget->setVisible(true);
		ui->serverLabel->setVisible(true);
		// The loop above has just shown the user name and password rows; this hides them again
		// when authentication is unchecked.
		on_useAuth_toggled();
	} else {
		ui->serverStackedWidget->setCurrentIndex(0);
	}
}

void ZIZBasicSettings::on_useAuth_toggled()
{
	if (CurrentServiceKind(ui.get()) != ServiceCustom)
		return;
	const bool use = ui->useAuth->isChecked();
	for (QWidget *w : {static_cast<QWidget *>(ui->authUsernameLabel), static_cast<QWidget *>(ui->authUsername),
			   static_cast<QWidget *>(ui->authPwLabel), ui->authPwWidget})
		w->setVisible(use);
}

// Appends a link to the key page for the two services known here, matched by their exact catalogue
// names. For any other service path stays empty and the label is plain text; a custom server is
// given an empty name so that it cannot match.
void ZIZBasicSettings::UpdateKeyLink()
{
	const QString name = CurrentServiceKind(ui.get()) == ServiceCustom ? QString() : ui->service->currentText();
	QString text = LocaleQText("Basic.AutoConfig.StreamPage.StreamKey");
	QString host, path;
	if (name == "Twitch") {
		host = TwitchSiteHost();
		path = "/broadcast/dashboard/streamkey";
	} else if (name == "YouTube / YouTube Gaming") {
		host = YouTubeSiteHost();
		path = "/live_dashboard";
	}
	if (!path.isEmpty())
		text += QString(" <a href=\"https://%1%2\">%3</a>")
				.arg(host.toHtmlEscaped(), path,
				     LocaleQText("Basic.AutoConfig.StreamPage.StreamKey.LinkToSite").toHtmlEscaped());
	ui->streamKeyLabel->setText(text);
}

static void ToggleEcho(QLineEdit *edit, QPushButton *button)
{
	if (edit->echoMode() == QLineEdit::Password) {
		edit->setEchoMode(QLineEdit::Normal);
		button->setText(LocaleQText("Hide"));
	} else {
		edit->setEchoMode(QLineEdit::Password);
		button->setText(LocaleQText("Show"));
	}
}

void ZIZBasicSettings::on_show_clicked()
{
	ToggleEcho(ui->key, ui->show);
}

void ZIZBasicSettings::on_authPwShow_clicked()
{
	ToggleEcho(ui->authPw, ui->authPwShow);
}

// Copies the main window's service into the fields. The steps depend on each other: the service is
// selected first, then its servers are listed, and only then can the stored server be looked up
// among them.
void ZIZBasicSettings::LoadStream1Settings()
{
	ziz_service_t *service = mainWindow->GetService();
	const char *type = ziz_service_get_id(service);
	// Filling the fields emits the same signals as typing. The change slots ignore them while this
	// is set, so loading does not mark the page.
	loading = true;

	ZIZData settings = ZIZDataTake(ziz_service_get_settings(service));
	const QString serviceName = Utf8(ziz_data_get_string(settings, "service"));
	const QString server = Utf8(ziz_data_get_string(settings, "server"));
	const QString key = Utf8(ziz_data_get_string(settings, "key"));
	const bool custom = type && strcmp(type, "rtmp_custom") == 0;

	if (!custom) {
		int idx = ui->service->findText(serviceName, Qt::MatchExactly | Qt::MatchCaseSensitive);
		if (idx == -1) {
			/* A stored service is never lost by loading. */
			if (!serviceName.isEmpty())
				ui->service->insertItem(1, serviceName);
			// Index 1 is the place just after Custom. It holds the stored name inserted above or,
			// when no name was stored, the first catalogue service.
			idx = 1;
		}
		ui->service->setCurrentIndex(idx);
		ui->bandwidthTestEnable->setChecked(ziz_data_get_bool(settings, "bwtest"));
	} else {
		ui->service->setCurrentIndex(0);
		ui->customServer->setText(server);
		ui->authUsername->setText(Utf8(ziz_data_get_string(settings, "username")));
		ui->authPw->setText(Utf8(ziz_data_get_string(settings, "password")));
		ui->useAuth->setChecked(ziz_data_get_bool(settings, "use_auth"));
	}

	// Called directly because setCurrentIndex() emits nothing when the index stays the same, and
	// the server list would then not be refreshed.
	UpdateServerList();

	if (type && strcmp(type, "rtmp_common") == 0) {
		int idx = ui->server->findData(server);
		// A server the catalogue does not list is put on top with its address as both label and
		// data, so saving writes it back unchanged. With no stored server the first one is
		// selected.
		if (idx == -1) {
			if (!server.isEmpty())
				ui->server->insertItem(0, server, server);
			idx = 0;
		}
		ui->server->setCurrentIndex(idx);
	}

	ui->key->setText(key);
	chosenServiceName.clear();

	on_service_currentIndexChanged(0);
	settings = ZIZData();
	UpdateKeyLink();

	ui->streamPage->setEnabled(!GetStreamingActiveStatus());
	loading = false;
}

/* The fields as service settings; a temporary service gets no account data. */
static ZIZData ServiceSettingsFromFields(Ui_ZIZBasicSettings *ui, bool forSave)
{
	const bool custom = CurrentServiceKind(ui) == ServiceCustom;
	ZIZData settings = ZIZDataTake(ziz_data_create());
	if (custom) {
		ziz_data_set_string(settings, "server", ui->customServer->text().toUtf8().constData());
		if (forSave) {
			ziz_data_set_bool(settings, "use_auth", ui->useAuth->isChecked());
			// The settings object starts empty, so unchecking authentication leaves the user name
			// and password out of what is saved, even if the fields still hold text.
			if (ui->useAuth->isChecked()) {
				ziz_data_set_string(settings, "username", ui->authUsername->text().toUtf8().constData());
				ziz_data_set_string(settings, "password", ui->authPw->text().toUtf8().constData());
			}
		}
	} else {
		ziz_data_set_string(settings, "service", ui->service->currentText().toUtf8().constData());
		ziz_data_set_string(settings, "server", ui->server->currentData().toString().toUtf8().constData());
	}
	if (forSave)
		ziz_data_set_bool(settings, "bwtest", ui->bandwidthTestEnable->isChecked());
	ziz_data_set_string(settings, "key", ui->key->text().toUtf8().constData());
	return settings;
}

// Replaces the main window's service with a new one built from the fields. The old service's
// hotkeys are read first and handed to the new one, or the bindings would be lost with it. If
// creation fails, the old service stays in place.
void ZIZBasicSettings::SaveStream1Settings()
{
	const bool custom = CurrentServiceKind(ui.get()) == ServiceCustom;
	ZIZData hotkeyData = ZIZDataTake(ziz_hotkeys_save_service(mainWindow->GetService()));
	ZIZData settings = ServiceSettingsFromFields(ui.get(), true);

	ZIZService service = ZIZServiceTake(ziz_service_create(custom ? "rtmp_custom" : "rtmp_common",
								"default_service", settings, hotkeyData));
	if (!service)
		return;
	mainWindow->SetService(service);
	mainWindow->SaveService();
	mainWindow->auth = auth;
	if (mainWindow->auth)
		mainWindow->auth->LoadUI();
}

// Builds a service from the current fields without touching the main window's own. It carries no
// hotkeys, and the caller owns the result.
ZIZService ZIZBasicSettings::SpawnTempService()
{
	const bool custom = CurrentServiceKind(ui.get()) == ServiceCustom;
	ZIZData settings = ServiceSettingsFromFields(ui.get(), false);
	return ZIZServiceTake(
		ziz_service_create(custom ? "rtmp_custom" : "rtmp_common", "temp_service", settings, nullptr));
}

void ZIZBasicSettings::on_useStreamKey_clicked()
{
	ui->streamStackWidget->setCurrentIndex(1);
}

void ZIZBasicSettings::on_connectAccount_clicked() {}

void ZIZBasicSettings::on_disconnectAccount_clicked()
{
	const QMessageBox::StandardButton answer = ZIZMessageBox::question(
		this, LocaleQText("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Title"),
		LocaleQText("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Text"),
		QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
	if (answer == QMessageBox::No)
		return;
	// Takes effect at once, not at Apply: both the main window and the dialog drop the account
	// here. Emptying the key field below marks the page as changed if it held text, so the next
	// save stores an empty key.
	mainWindow->auth.reset();
	auth.reset();
	ui->streamKeyWidget->setVisible(true);
	ui->streamKeyLabel->setVisible(true);
	ui->connectAccount2->setVisible(true);
	ui->disconnectAccount->setVisible(false);
	ui->bandwidthTestEnable->setVisible(false);
	ui->key->setText("");
}

void ZIZBasicSettings::OnAuthConnected()
{
	Auth::AuthType(ui->service->currentText().toStdString());
	if (!loading) {
		stream1Changed = true;
		EnableApplyButton(true);
	}
}

void ZIZBasicSettings::OnOAuthStreamKeyConnected() {}
