/* The hotkey widgets of the settings dialog under a real X server, with real
 * key presses and mouse buttons from xdotool (QTest's key events carry no X
 * keysym), and the Hotkeys page on a real main window: its rows, pairs,
 * filter, groups and saves, and a stream hotkey bound in the dialog that
 * starts the stream once the dialog is closed. */

#include "settings-test-support.hpp"
#include "test-output-types.hpp"
#include "window-host.hpp"

#include "hotkey-edit.hpp"
#include "source-label.hpp"
#include "ui_ZIZBasicSettings.h"
#include "window-basic-main-outputs.hpp"
#include "window-basic-settings.hpp"

#include <util/config-file.h>
#include <util/dstr.h>

#include <QFormLayout>
#include <QKeyEvent>
#include <QProcess>

#include <X11/keysym.h>

#include <atomic>
#include <thread>

using settings_test::FocusForKeys;
using settings_test::Xdotool;

namespace {

void Noop(void *, ziz_hotkey_id, ziz_hotkey_t *, bool) {}

ziz_key_combination_t Combo(uint32_t modifiers, ziz_key_t key)
{
	ziz_key_combination_t c = {};
	c.modifiers = modifiers;
	c.key = key;
	return c;
}

QString Text(ziz_key_combination_t c)
{
	return QString("%1+%2").arg(c.modifiers).arg(int(c.key));
}

QString Texts(const std::vector<ziz_key_combination_t> &list)
{
	QStringList out;
	for (ziz_key_combination_t c : list)
		out << Text(c);
	return out.join(", ");
}

/* Every combination an edit emits, in order. */
struct Emitted {
	explicit Emitted(ZIZHotkeyEdit *edit)
	{
		QObject::connect(edit, &ZIZHotkeyEdit::KeyChanged, [this](ziz_key_combination_t c) { list.push_back(c); });
	}
	QString Last() const { return list.empty() ? QString() : Text(list.back()); }
	std::vector<ziz_key_combination_t> list;
};

ZIZHotkeyWidget *WidgetOf(ZIZBasicSettings &dlg, ziz_hotkey_id id)
{
	for (const auto &[frontend, widget] : dlg.hotkeys)
		if (widget && widget->hotkeyId == id)
			return widget;
	return nullptr;
}

ZIZHotkeyWidget *WidgetNamed(ZIZBasicSettings &dlg, const char *name)
{
	for (const auto &[frontend, widget] : dlg.hotkeys)
		if (widget && widget->hotkeyName == name)
			return widget;
	return nullptr;
}

ziz_hotkey_id FrontendHotkey(const char *name)
{
	struct Find {
		const char *name;
		ziz_hotkey_id id = ZIZ_INVALID_HOTKEY_ID;
	} find{name};
	ziz_enum_hotkeys(
		[](void *data, ziz_hotkey_id id, ziz_hotkey_t *key) {
			auto *f = static_cast<Find *>(data);
			if (ziz_hotkey_get_registerer_type(key) == ZIZ_HOTKEY_REGISTERER_FRONTEND &&
			    strcmp(ziz_hotkey_get_name(key), f->name) == 0)
				f->id = id;
			return true;
		},
		&find);
	return find.id;
}

bool Enumerated(ziz_hotkey_id wanted)
{
	bool found = false;
	std::pair<ziz_hotkey_id, bool *> query{wanted, &found};
	ziz_enum_hotkeys(
		[](void *data, ziz_hotkey_id id, ziz_hotkey_t *) {
			auto *q = static_cast<std::pair<ziz_hotkey_id, bool *> *>(data);
			*q->second = *q->second || id == q->first;
			return true;
		},
		&query);
	return found;
}

/* The page's current rows, in the one content widget of its layout. */
QWidget *PageContent(ZIZBasicSettings &dlg)
{
	QLayoutItem *row = dlg.ui->hotkeyLayout->itemAt(0, QFormLayout::SpanningRole);
	return row ? row->widget() : nullptr;
}

/* The page's rows from the top: "# name" for a group header, the label's
 * text for a hotkey row; the filter row and spacers are left out. */
QStringList PageRows(ZIZBasicSettings &dlg, std::vector<QWidget *> *headers = nullptr)
{
	QStringList rows;
	QWidget *content = PageContent(dlg);
	auto *layout = content ? qobject_cast<QFormLayout *>(content->layout()) : nullptr;
	for (int row = 0; layout && row < layout->rowCount(); row++) {
		if (QLayoutItem *label = layout->itemAt(row, QFormLayout::LabelRole)) {
			if (auto *l = qobject_cast<QLabel *>(label->widget()))
				rows << l->text();
			continue;
		}
		QLayoutItem *span = layout->itemAt(row, QFormLayout::SpanningRole);
		auto *header = span ? qobject_cast<QLabel *>(span->widget()) : nullptr;
		if (!header)
			continue;
		rows << "# " + header->text();
		if (headers)
			headers->push_back(header);
	}
	return rows;
}

QLineEdit *FilterOf(ZIZBasicSettings &dlg)
{
	for (QLineEdit *edit : PageContent(dlg)->findChildren<QLineEdit *>())
		if (!qobject_cast<ZIZHotkeyEdit *>(edit))
			return edit;
	return nullptr;
}

/* Counts the presses of a hotkey of the test's own, bound to F10: the
 * hotkey thread handles injected presses in order, so once a press of it
 * was handled, every press injected before was too. */
class Marker {
public:
	Marker()
	{
		id = ziz_hotkey_register_frontend("Test.Marker", "marker", Pressed, this);
		ziz_key_combination_t f10 = Combo(0, ZIZ_KEY_F10);
		ziz_hotkey_load_bindings(id, &f10, 1);
	}
	~Marker() { ziz_hotkey_unregister(id); }
	bool Pass()
	{
		const int before = presses;
		ziz_hotkey_inject_event(Combo(0, ZIZ_KEY_F10), true);
		ziz_hotkey_inject_event(Combo(0, ZIZ_KEY_F10), false);
		return QTest::qWaitFor([&]() { return presses > before; }, 10000);
	}

private:
	static void Pressed(void *data, ziz_hotkey_id, ziz_hotkey_t *, bool pressed)
	{
		if (pressed)
			static_cast<Marker *>(data)->presses++;
	}
	ziz_hotkey_id id;
	std::atomic<int> presses{0};
};

} // namespace

class TestSettingsHotkeys : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	config_t *Config() { return w->Config(); }

private slots:
	void initTestCase()
	{
		QVERIFY(host::WriteProfile(host::BaseProfile()));
		w = host::OpenMainWindow();
		QVERIFY(w);
		QVERIFY2(!ziz::fixtures::findProgram("xdotool").empty(), "xdotool is needed for real key presses");
	}

	/* ---- the edit ---- */

	void editCapturesRealKeysAndButtons()
	{
		ZIZHotkeyEdit edit({});
		edit.setGeometry(300, 300, 320, 32);
		QVERIFY(FocusForKeys(&edit, &edit));
		Emitted seen(&edit);
		auto wait = [&](const QString &combo) { return QTest::qWaitFor([&]() { return seen.Last() == combo; }, 10000); };

		/* Shift alone gives the modifier without a key, then Shift+A. */
		QVERIFY(Xdotool({"keydown", "shift"}));
		QVERIFY2(wait(Text(Combo(INTERACT_SHIFT_KEY, ZIZ_KEY_NONE))), qPrintable(Texts(seen.list)));
		QVERIFY(Xdotool({"key", "a"}));
		QVERIFY2(wait(Text(Combo(INTERACT_SHIFT_KEY, ZIZ_KEY_A))), qPrintable(Texts(seen.list)));
		QCOMPARE(edit.text(), [] {
			struct dstr s = {};
			ziz_key_combination_to_str(Combo(INTERACT_SHIFT_KEY, ZIZ_KEY_A), &s);
			QString t = QString::fromUtf8(s.array);
			dstr_free(&s);
			return t;
		}());
		/* The same combination again emits nothing; releases emit nothing. */
		QVERIFY(Xdotool({"key", "a"}));
		QVERIFY(Xdotool({"keyup", "shift"}));
		QVERIFY(Xdotool({"key", "F5"}));
		QVERIFY2(wait(Text(Combo(0, ZIZ_KEY_F5))), qPrintable(Texts(seen.list)));
		QCOMPARE(int(seen.list.size()), 3);
		QVERIFY(edit.edited);

		/* Left and right clicks are no bindings. */
		QVERIFY(Xdotool({"click", "1"}));
		QVERIFY(Xdotool({"click", "3"}));
		/* The right button brings the line edit's own menu; closed here so
		 * that the next key reaches the edit again. */
		if (QTest::qWaitFor([]() { return QApplication::activePopupWidget() != nullptr; }, 3000))
			QApplication::activePopupWidget()->close();
		QVERIFY(Xdotool({"key", "F6"}));
		QVERIFY2(wait(Text(Combo(0, ZIZ_KEY_F6))), qPrintable(Texts(seen.list)));
		QCOMPARE(int(seen.list.size()), 4);

		/* Ctrl held over a middle click; the first extra button. */
		QVERIFY(Xdotool({"keydown", "ctrl"}));
		QVERIFY(wait(Text(Combo(INTERACT_CONTROL_KEY, ZIZ_KEY_NONE))));
		QVERIFY(Xdotool({"click", "2"}));
		QVERIFY2(wait(Text(Combo(INTERACT_CONTROL_KEY, ziz_key_t(435)))), qPrintable(Texts(seen.list)));
		QVERIFY(Xdotool({"keyup", "ctrl"}));
		QVERIFY(Xdotool({"click", "8"}));
		QVERIFY2(wait(Text(Combo(0, ziz_key_t(436)))), qPrintable(Texts(seen.list)));

		/* Caps Lock counts when pressed and again when released. */
		const ziz_key_t caps = ziz_key_from_virtual_key(XK_Caps_Lock);
		QCOMPARE(caps, ZIZ_KEY_CAPSLOCK);
		QVERIFY(Xdotool({"keydown", "Caps_Lock"}));
		QVERIFY2(wait(Text(Combo(0, caps))), qPrintable(Texts(seen.list)));
		edit.ClearKey();
		QVERIFY(Xdotool({"keyup", "Caps_Lock"}));
		QVERIFY2(wait(Text(Combo(0, caps))), qPrintable(Texts(seen.list)));
		/* The lock back off, for whatever types next. */
		QVERIFY(Xdotool({"key", "Caps_Lock"}));

		/* An auto-repeated press is no new combination. */
		const size_t before = seen.list.size();
		QKeyEvent repeated(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, 0, XK_b, 0, "b", true);
		QApplication::sendEvent(&edit, &repeated);
		QCOMPARE(seen.list.size(), before);
		QKeyEvent first(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, 0, XK_b, 0, "b", false);
		QApplication::sendEvent(&edit, &first);
		QCOMPARE(seen.Last(), Text(Combo(0, ZIZ_KEY_B)));
	}

	/* ---- the widget ---- */

	void hotkeyWidgetRows()
	{
		ZIZHotkeyWidget widget(ZIZ_INVALID_HOTKEY_ID, "none");
		QCOMPARE(int(widget.rowEdits.size()), 1);
		QVERIFY(!widget.rowRevertButtons[0]->isEnabled());
		QVERIFY(!widget.rowRemoveButtons[0]->isEnabled());

		ziz_key_combination_t saved = {};
		saved.key = ZIZ_KEY_A;
		ZIZHotkeyWidget bound(ZIZ_INVALID_HOTKEY_ID, "bound", {saved});
		ZIZHotkeyEdit *edit = bound.rowEdits[0];
		/* Every row button shows the theme's picture, not a blank. */
		for (QPushButton *b : bound.findChildren<QPushButton *>()) {
			b->ensurePolished();
			QVERIFY2(!b->icon().isNull(), qPrintable(b->property("themeID").toString()));
		}
		edit->ClearKey();
		QVERIFY(bound.rowRevertButtons[0]->isEnabled());
		bound.rowRevertButtons[0]->click();
		QCOMPARE(int(edit->shownCombination.key), int(ZIZ_KEY_A));
		QVERIFY(!edit->edited && !bound.rowRevertButtons[0]->isEnabled());
		/* The same combination again emits nothing. */
		int emitted = 0;
		connect(&bound, &ZIZHotkeyWidget::KeyChanged, [&]() { emitted++; });
		edit->HandleNewKey(saved);
		edit->HandleNewKey({});
		QCOMPARE(emitted, 0);

		ZIZHotkeyLabel label;
		label.rowWidget = &bound;
		label.setToolTip("pair tip");
		QPushButton *add = nullptr;
		for (QPushButton *b : bound.findChildren<QPushButton *>())
			if (b->property("themeID").toString() == "addIconSmall")
				add = b;
		QVERIFY(add);
		add->click();
		QCOMPARE(int(bound.rowEdits.size()), 2);
		QCOMPARE(bound.rowEdits[1]->toolTip(), QString("pair tip"));
		QVERIFY(bound.rowRemoveButtons[0]->isEnabled() && bound.rowRemoveButtons[1]->isEnabled());
		bound.rowRemoveButtons[1]->click();
		QVERIFY(!bound.Changed());
		QVERIFY(!bound.rowRemoveButtons[0]->isEnabled());
		add = nullptr;
		for (QPushButton *b : bound.findChildren<QPushButton *>())
			if (b->property("themeID").toString() == "addIconSmall")
				add = b;
		add->click();
		bound.rowRemoveButtons[0]->click();
		QVERIFY(bound.Changed());
	}

	void bindingNotificationsRebuildOnlyTheirOwnRows()
	{
		const ziz_hotkey_id own = ziz_hotkey_register_frontend("Test.Own", "own", Noop, nullptr);
		const ziz_hotkey_id other = ziz_hotkey_register_frontend("Test.Other", "other", Noop, nullptr);
		ZIZHotkeyWidget widget(own, "Test.Own");
		QPointer<ZIZHotkeyEdit> first = widget.rowEdits[0];
		first->HandleNewKey(Combo(0, ZIZ_KEY_F5));

		/* Another hotkey's change leaves the rows and their edit alone. */
		ziz_key_combination_t f6 = Combo(0, ZIZ_KEY_F6);
		ziz_hotkey_load_bindings(other, &f6, 1);
		QCoreApplication::processEvents();
		QCOMPARE(int(widget.rowEdits.size()), 1);
		QCOMPARE(widget.rowEdits[0].data(), first.data());
		QVERIFY(first->edited);

		/* Its own save is no outside change. */
		widget.Save();
		QCoreApplication::processEvents();
		QCOMPARE(widget.rowEdits[0].data(), first.data());
		QCOMPARE(Text(first->shownCombination), Text(Combo(0, ZIZ_KEY_F5)));

		/* Its own bindings changed on another thread: rebuilt on this one. */
		std::thread t([own]() {
			ziz_key_combination_t two[] = {Combo(INTERACT_ALT_KEY, ZIZ_KEY_F7), Combo(0, ZIZ_KEY_F8)};
			ziz_hotkey_load_bindings(own, two, 2);
		});
		t.join();
		QCOMPARE(int(widget.rowEdits.size()), 1);
		QTRY_COMPARE(int(widget.rowEdits.size()), 2);
		QVERIFY(first.isNull());
		QCOMPARE(Text(widget.rowEdits[0]->shownCombination), Text(Combo(INTERACT_ALT_KEY, ZIZ_KEY_F7)));
		QCOMPARE(Text(widget.rowEdits[1]->shownCombination), Text(Combo(0, ZIZ_KEY_F8)));
		QVERIFY(!widget.Changed());
		ziz_hotkey_unregister(own);
		ziz_hotkey_unregister(other);
	}

	/* ---- the page ---- */

	void longDescriptionsAndPairs()
	{
		const std::string longText = "Stream " + std::string(74, 'd');
		QCOMPARE(int(longText.size()), 81);
		const ziz_hotkey_pair_id pair = ziz_hotkey_pair_register_frontend(
			"Test.PairOn", longText.c_str(), "Test.PairOff", "Stop the test stream",
			[](void *, ziz_hotkey_pair_id, ziz_hotkey_t *, bool) { return false; },
			[](void *, ziz_hotkey_pair_id, ziz_hotkey_t *, bool) { return false; }, nullptr, nullptr);
		const ziz_hotkey_id on = FrontendHotkey("Test.PairOn"), off = FrontendHotkey("Test.PairOff");
		const ziz_hotkey_id plain = ziz_hotkey_register_frontend("Test.Plain", "plain test key", Noop, nullptr);
		{
			ZIZBasicSettings dlg(w);
			ZIZHotkeyLabel *onLabel = WidgetOf(dlg, on)->rowLabel;
			ZIZHotkeyLabel *offLabel = WidgetOf(dlg, off)->rowLabel;
			ZIZHotkeyLabel *plainLabel = WidgetOf(dlg, plain)->rowLabel;
			const QString cut = QString::fromStdString(longText.substr(0, 80)) + "...'";
			QCOMPARE(onLabel->text(), cut + " *");
			QCOMPARE(onLabel->property("fullName").toString(), QString::fromStdString(longText));
			QCOMPARE(offLabel->text(), QString("Stop the test stream *"));
			/* Each names its partner, the cut one by its whole text. */
			const QString format = LocaleQText("Basic.Settings.Hotkeys.Pair");
			QCOMPARE(onLabel->toolTip(), format.arg("Stop the test stream"));
			QCOMPARE(offLabel->toolTip(), format.arg(QString::fromStdString(longText)));
			QCOMPARE(WidgetOf(dlg, off)->rowEdits[0]->toolTip(), offLabel->toolTip());
			QCOMPARE(onLabel->partnerLabel.data(), offLabel);
			QVERIFY(plainLabel->toolTip().isEmpty() && !plainLabel->partnerLabel);

			/* Hovering one row lights up both labels of the pair. */
			QEvent enter(QEvent::Enter);
			QApplication::sendEvent(WidgetOf(dlg, off), &enter);
			QVERIFY(onLabel->property("hotkeyPairHover").toBool() && offLabel->property("hotkeyPairHover").toBool());
			QEvent leave(QEvent::Leave);
			QApplication::sendEvent(WidgetOf(dlg, off), &leave);
			QVERIFY(!onLabel->property("hotkeyPairHover").toBool() && !offLabel->property("hotkeyPairHover").toBool());

			/* The filter: "*" shows exactly the pairs; case does not count. */
			QLineEdit *filter = FilterOf(dlg);
			QVERIFY(filter);
			filter->setText("*");
			for (const auto &[frontend, widget] : dlg.hotkeys) {
				const bool paired = widget->rowLabel->text().endsWith(" *");
				QCOMPARE(widget->rowLabel->isHidden(), !paired);
				QCOMPARE(widget->isHidden(), !paired);
			}
			QVERIFY(!onLabel->isHidden() && !offLabel->isHidden() && plainLabel->isHidden());
			filter->setText("STREAM");
			QVERIFY(!onLabel->isHidden() && !offLabel->isHidden() && plainLabel->isHidden());
			filter->setText("PLAIN TEST");
			QVERIFY(onLabel->isHidden() && !plainLabel->isHidden());
			filter->setText("");
			QVERIFY(!onLabel->isHidden() && !plainLabel->isHidden());
		}
		ziz_hotkey_pair_unregister(pair);
		ziz_hotkey_unregister(plain);
	}

	void groupsSortedByNameWithOneHeaderEach()
	{
		auto source = [](const char *name) {
			return ZIZSourceTake(ziz_source_create("color_source", name, nullptr, nullptr));
		};
		ZIZSource camA = source("Cam"), camB = source("Cam"), unnamed = source("");
		ZIZScene zeta = ZIZSceneTake(ziz_scene_create("Zeta")), alpha = ZIZSceneTake(ziz_scene_create("alpha"));
		ziz_hotkey_register_source(camA, "Test.CamA", "cam a key", Noop, nullptr);
		ziz_hotkey_register_source(camB, "Test.CamB", "cam b key", Noop, nullptr);
		ziz_hotkey_register_source(unnamed, "Test.Unnamed", "unnamed key", Noop, nullptr);
		ziz_hotkey_register_source(ziz_scene_get_source(zeta), "Test.Zeta", "zeta key", Noop, nullptr);
		ziz_hotkey_register_source(ziz_scene_get_source(alpha), "Test.Alpha", "alpha key", Noop, nullptr);

		ZIZBasicSettings dlg(w);
		std::vector<QWidget *> headers;
		const QStringList rows = PageRows(dlg, &headers);
		/* Two sources of one name share one header, in registration order. */
		QCOMPARE(rows.count("# Cam"), 1);
		const int cam = rows.indexOf("# Cam");
		QCOMPARE(rows.mid(cam + 1, 2), (QStringList{"cam a key", "cam b key"}));
		/* Byte order: "Zeta" before "alpha". */
		QVERIFY2(rows.indexOf("# Zeta") >= 0 && rows.indexOf("# Zeta") < rows.indexOf("# alpha"), qPrintable(rows.join("|")));
		auto group = [&](const QString &header) {
			QStringList below;
			for (int i = rows.indexOf(header) + 1; i < rows.size() && !rows[i].startsWith("# "); i++)
				below << rows[i];
			return below;
		};
		QVERIFY(group("# Zeta").contains("zeta key"));
		QVERIFY(group("# alpha").contains("alpha key"));
		/* An empty name sorts first and gets no header. */
		const int unnamedRow = rows.indexOf("unnamed key");
		QVERIFY(unnamedRow > 0);
		QVERIFY2(!rows.at(unnamedRow - 1).startsWith("# "), qPrintable(rows.join("|")));
		QVERIFY(!rows.contains("# "));
		/* Source and scene headers follow renames, in bold. */
		int sourceHeaders = 0;
		for (QWidget *h : headers) {
			const QString text = static_cast<QLabel *>(h)->text();
			if (text != "Cam" && text != "Zeta" && text != "alpha")
				continue;
			QVERIFY(qobject_cast<ZIZSourceLabel *>(h));
			QCOMPARE(h->styleSheet(), QString("font-weight: bold;"));
			sourceHeaders++;
		}
		QCOMPARE(sourceHeaders, 3);
	}

	void aDestroyedSourceGetsNoRow()
	{
		ziz_source_t *doomed = ziz_source_create("color_source", "doomed", nullptr, nullptr);
		const ziz_hotkey_id id = ziz_hotkey_register_source(doomed, "Test.Doomed", "doomed key", Noop, nullptr);
		ZIZBasicSettings dlg(w);
		QVERIFY(WidgetOf(dlg, id));
		/* Between the last release and the end of its destruction the
		 * source's hotkey is still listed. */
		struct During {
			ZIZBasicSettings *dlg;
			ziz_hotkey_id id;
			bool enumerated = false, row = true;
		} during{&dlg, id};
		signal_handler_connect(
			ziz_source_get_signal_handler(doomed), "destroy",
			[](void *data, calldata_t *) {
				auto *d = static_cast<During *>(data);
				d->enumerated = Enumerated(d->id);
				d->dlg->LoadHotkeySettings();
				d->row = WidgetOf(*d->dlg, d->id) != nullptr;
			},
			&during);
		ziz_source_release(doomed);
		QVERIFY(during.enumerated);
		QVERIFY(!during.row);
	}

	void onlyFrontendHotkeysReachTheProfile()
	{
		config_set_string(Config(), "Output", "Mode", "Advanced");
		config_set_bool(Config(), "AdvOut", "RecRB", true);
		w->ResetOutputs();
		QVERIFY(w->outputHandler && w->outputHandler->replayBuffer);
		config_remove_value(Config(), "Hotkeys", "ReplayBuffer");
		ZIZSource source = ZIZSourceTake(ziz_source_create("color_source", "keyed", nullptr, nullptr));
		const ziz_hotkey_id id = ziz_hotkey_register_source(source, "Test.SourceKey", "source key", Noop, nullptr);
		{
			ZIZBasicSettings dlg(w);
			WidgetOf(dlg, id)->rowEdits[0]->HandleNewKey(Combo(0, ZIZ_KEY_F7));
			QVERIFY(dlg.hotkeysChanged);
			dlg.SaveSettings();
		}
		QVERIFY(!config_has_user_value(Config(), "Hotkeys", "Test.SourceKey"));
		QCOMPARE(Texts(CollectHotkeyBindings()[id]), Text(Combo(0, ZIZ_KEY_F7)));
		/* The replay buffer's hotkeys, at every save of the page. */
		const char *replay = config_get_string(Config(), "Hotkeys", "ReplayBuffer");
		QVERIFY(replay && *replay);
		ZIZData parsed = ZIZDataTake(ziz_data_create_from_json(replay));
		QVERIFY(parsed);
		config_set_bool(Config(), "AdvOut", "RecRB", false);
		w->ResetOutputs();
	}

	void frontendHotkeySavedToTheProfile()
	{
		ZIZBasicSettings dlg(w);
		ZIZHotkeyWidget *start = WidgetNamed(dlg, "ZIZBasic.StartStreaming");
		QVERIFY(start);
		QCOMPARE(int(start->rowEdits.size()), 1);
		start->rowEdits[0]->HandleNewKey(Combo(INTERACT_CONTROL_KEY, ZIZ_KEY_F9));
		QVERIFY(start->Changed());
		QVERIFY(dlg.hotkeysChanged);
		dlg.SaveSettings();
		const char *json = config_get_string(Config(), "Hotkeys", "ZIZBasic.StartStreaming");
		QVERIFY(json);
		ZIZData saved = ZIZDataTake(ziz_data_create_from_json(json));
		QVERIFY2(saved, json);
		ZIZDataArray bindings = ZIZDataArrayTake(ziz_data_get_array(saved, "bindings"));
		QCOMPARE(int(ziz_data_array_count(bindings)), 1);
		ZIZData binding = ZIZDataTake(ziz_data_array_item(bindings, 0));
		QCOMPARE(QString(ziz_data_get_string(binding, "key")), QString("ZIZ_KEY_F9"));
		QVERIFY(ziz_data_get_bool(binding, "control"));
		QVERIFY(!start->Changed());
		ziz_hotkey_load_bindings(start->hotkeyId, nullptr, 0);
	}

	void registerAndUnregisterRebuildThePage()
	{
		ZIZBasicSettings dlg(w);
		const std::string description(81, 'd');
		ziz_hotkey_id id = ZIZ_INVALID_HOTKEY_ID;
		/* Registered off the GUI thread: the page is rebuilt there. */
		std::thread t([&]() {
			id = ziz_hotkey_register_frontend("Test.Long", description.c_str(), Noop, nullptr);
		});
		t.join();
		QTRY_VERIFY(WidgetOf(dlg, id) != nullptr);
		/* One page of rows: the one before goes, later. */
		QCOMPARE(dlg.ui->hotkeyLayout->rowCount(), 1);
		QPointer<QWidget> before = PageContent(dlg);
		QVERIFY(before && !before->isHidden());
		ZIZHotkeyLabel *label = WidgetOf(dlg, id)->rowLabel;
		QCOMPARE(label->text(), QString::fromStdString(std::string(80, 'd')) + "...'");
		QCOMPARE(label->property("fullName").toString(), QString::fromStdString(description));
		QVERIFY(label->toolTip().isEmpty());

		/* An unregister while another row is edited: rebuilt without it,
		 * the edit dropped, Apply still on. */
		const ziz_hotkey_id kept = ziz_hotkey_register_frontend("Test.Kept", "kept", Noop, nullptr);
		WidgetOf(dlg, kept)->rowEdits[0]->HandleNewKey(Combo(0, ZIZ_KEY_F4));
		QVERIFY(dlg.hotkeysChanged);
		QVERIFY(dlg.ui->buttonBox->button(QDialogButtonBox::Apply)->isEnabled());
		ziz_hotkey_unregister(id);
		QVERIFY(!WidgetOf(dlg, id));
		QCOMPARE(dlg.ui->hotkeyLayout->rowCount(), 1);
		QVERIFY(PageContent(dlg) != before && before && before->isHidden());
		QTRY_VERIFY(!before);
		QVERIFY(WidgetOf(dlg, kept) && !WidgetOf(dlg, kept)->Changed());
		QVERIFY(dlg.ui->buttonBox->button(QDialogButtonBox::Apply)->isEnabled());
		QVERIFY(dlg.hotkeysChanged);
		ziz_hotkey_unregister(kept);
	}

	/* ---- a stream hotkey bound in the dialog ---- */

	void startHotkeyBoundInTheDialogStartsTheStreamOnceItCloses()
	{
		ZIZService scripted = ZIZServiceTake(test_types::TestService("test_scripted_output"));
		ZIZService old(w->GetService());
		w->SetService(scripted);
		const ziz_hotkey_id start = FrontendHotkey("ZIZBasic.StartStreaming");
		ziz_hotkey_load_bindings(start, nullptr, 0);
		Marker marker;
		{
			ZIZBasicSettings dlg(w);
			/* The page is hidden in this program; shown here so that real
			 * keys reach its edit. */
			dlg.ui->listWidget->setRowHidden(5, false);
			dlg.ui->settingsPages->widget(5)->setVisible(true);
			dlg.ui->listWidget->setCurrentRow(5);
			ZIZHotkeyEdit *edit = WidgetNamed(dlg, "ZIZBasic.StartStreaming")->rowEdits[0];
			dlg.ui->hotkeyPage->ensureWidgetVisible(edit);
			QVERIFY(FocusForKeys(&dlg, edit));
			QVERIFY(Xdotool({"key", "ctrl+F9"}));
			QTRY_COMPARE(Text(edit->shownCombination), Text(Combo(INTERACT_CONTROL_KEY, ZIZ_KEY_F9)));
			dlg.ui->buttonBox->button(QDialogButtonBox::Apply)->click();
			const QString json = config_get_string(Config(), "Hotkeys", "ZIZBasic.StartStreaming");
			QVERIFY2(json.contains("\"F9\"") || json.contains("F9"), qPrintable(json));

			/* Bound now, but nothing starts while the dialog is open. */
			ziz_hotkey_inject_event(Combo(INTERACT_CONTROL_KEY, ZIZ_KEY_F9), true);
			ziz_hotkey_inject_event(Combo(INTERACT_CONTROL_KEY, ZIZ_KEY_F9), false);
			QVERIFY(marker.Pass());
			QCoreApplication::processEvents();
			QVERIFY(!w->outputHandler->StreamingActive());
			dlg.ui->buttonBox->button(QDialogButtonBox::Ok)->click();
		}
		QCOMPARE(w->outputsDisabledCount, 0);
		/* Closed: the same keys start the stream. */
		w->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(w));
		QVERIFY(Xdotool({"key", "ctrl+F9"}));
		QTRY_VERIFY_WITH_TIMEOUT(w->outputHandler->StreamingActive(), 10000);
		w->outputHandler->StopStreaming(true);
		QTRY_VERIFY_WITH_TIMEOUT(!w->outputHandler->Active(), 10000);
		ziz_hotkey_load_bindings(start, nullptr, 0);
		w->SetService(old);
	}
};

MIVORA_WINDOW_TEST_MAIN(TestSettingsHotkeys, host::Options())
#include "test-settings-hotkeys.moc"
