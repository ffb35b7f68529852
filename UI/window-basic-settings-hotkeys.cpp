/* The Hotkeys page: every hotkey the engine knows, grouped by what
 * registered it, with a filter; frontend hotkeys are saved to the profile,
 * the others only to the engine. Rebuilt whenever the engine registers or
 * unregisters a hotkey. GUI thread. */

#include "window-basic-settings.hpp"

#include "hotkey-edit.hpp"
#include "source-label.hpp"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include "ui_ZIZBasicSettings.h"

#include <util/config-file.h>

#include <QFormLayout>
#include <QGridLayout>

#include <algorithm>
#include <map>

namespace {

/* What the enumeration found about one hotkey, gathered while the engine's
 * table is locked and used after. */
struct HotkeyInfo {
	ziz_hotkey_id id;
	std::string name;
	QString description;
	ziz_hotkey_registerer_t type;
	// ZIZ_INVALID_HOTKEY_ID when the hotkey is not half of a pair.
	ziz_hotkey_id partner;
	/* A strong reference to a registering object that still exists. */
	ZIZSource source;
	ZIZOutput output;
	ZIZEncoder encoder;
	ZIZService service;
	// Turns false when the weak reference of the registering object no longer yields a strong one.
	// A frontend hotkey has no such object and stays true.
	bool alive = true;
};

// A row held back until its group is sorted by object name; frontend rows skip this step and go
// straight into the layout.
struct GroupEntry {
	std::string objectName;
	ZIZSource source; /* sources and scenes: their headers follow renames */
	ZIZHotkeyLabel *label;
	ZIZHotkeyWidget *widget;
};

// Keeps the first 80 characters and adds the ellipsis: a text of 81 becomes 80 plus the ellipsis,
// one of exactly 80 stays whole.
QString CutName(const QString &text, const char *ellipsis)
{
	return text.size() > 80 ? text.left(80) + ellipsis : text;
}

} // namespace

// Builds the page in three steps: copy what the engine reports, make a label and a widget per
// hotkey, then mark the pairs and lay out the groups. ignoreKey is left out of the page even if
// the enumeration still reports it.
void ZIZBasicSettings::LoadHotkeySettings(ziz_hotkey_id ignoreKey)
{
	// Emptied before the old rows go, since HotkeysChanged and SaveHotkeySettings walk this list.
	hotkeys.clear();
	/* The rows sit in one content widget in the page's own layout. The old
	 * one is hidden where it is and deleted later: taking a page of
	 * hundreds of rows out of the dialog would restyle every row once more. */
	while (ui->hotkeyLayout->rowCount() > 0) {
		// takeRow hands over the layout items without deleting the widgets, so both have to be
		// disposed of here.
		const QFormLayout::TakeRowResult row = ui->hotkeyLayout->takeRow(0);
		for (QLayoutItem *item : {row.labelItem, row.fieldItem}) {
			if (item && item->widget()) {
				item->widget()->hide();
				item->widget()->deleteLater();
			}
			// Frees just the layout item; the widget waits for deleteLater. An item may be null,
			// which delete accepts.
			delete item;
		}
	}

	HotkeyBindings bindings = CollectHotkeyBindings();

	std::vector<HotkeyInfo> infos;
	ziz_enum_hotkeys(
		[](void *data, ziz_hotkey_id id, ziz_hotkey_t *key) {
			HotkeyInfo info{id, ziz_hotkey_get_name(key) ? ziz_hotkey_get_name(key) : "",
					QString::fromUtf8(ziz_hotkey_get_description(key)), ziz_hotkey_get_registerer_type(key),
					ziz_hotkey_get_pair_partner_id(key)};
			// What this pointer refers to depends on the registerer type, so the cast in each case
			// has to match info.type.
			void *registerer = ziz_hotkey_get_registerer(key);
			switch (info.type) {
			case ZIZ_HOTKEY_REGISTERER_SOURCE:
				info.source = ZIZSourceTake(ziz_weak_source_get_source(static_cast<ziz_weak_source_t *>(registerer)));
				info.alive = info.source;
				break;
			case ZIZ_HOTKEY_REGISTERER_OUTPUT:
				info.output = ZIZOutputTake(ziz_weak_output_get_output(static_cast<ziz_weak_output_t *>(registerer)));
				info.alive = info.output;
				break;
			case ZIZ_HOTKEY_REGISTERER_ENCODER:
				info.encoder =
					ZIZEncoderTake(ziz_weak_encoder_get_encoder(static_cast<ziz_weak_encoder_t *>(registerer)));
				info.alive = info.encoder;
				break;
			case ZIZ_HOTKEY_REGISTERER_SERVICE:
				info.service =
					ZIZServiceTake(ziz_weak_service_get_service(static_cast<ziz_weak_service_t *>(registerer)));
				info.alive = info.service;
				break;
			default:
				break;
			}
			// The callback captures nothing, so the vector travels through the data pointer.
			// Returning true below keeps the enumeration going.
			static_cast<std::vector<HotkeyInfo> *>(data)->push_back(std::move(info));
			return true;
		},
		&infos);

	// Has no parent until the last line of this method, so the rows are assembled outside the
	// dialog and join it as a single row.
	auto *content = new QWidget;
	auto *layout = new QFormLayout(content);
	layout->setVerticalSpacing(0);
	layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	layout->setLabelAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);

	auto *filterRow = new QWidget;
	auto *filterLayout = new QGridLayout(filterRow);
	auto *filter = new QLineEdit;
	filterLayout->addWidget(new QLabel(LocaleQText("Basic.Settings.Hotkeys.Filter")), 0, 0);
	filterLayout->addWidget(filter, 0, 1);
	layout->addRow(filterRow);
	// Matches the shown label text without regard to case; an empty filter matches everything and
	// brings the hidden rows back. Headers, spacers and the filter row have no hotkey label in the
	// label column and stay as they are. The layout pointer is good for as long as the filter
	// exists, because both belong to the same content widget.
	connect(filter, &QLineEdit::textChanged, this, [layout](const QString &text) {
		for (int row = 0; row < layout->rowCount(); row++) {
			QLayoutItem *labelItem = layout->itemAt(row, QFormLayout::LabelRole);
			auto *label = labelItem ? qobject_cast<ZIZHotkeyLabel *>(labelItem->widget()) : nullptr;
			if (!label)
				continue;
			const bool show = label->text().toLower().contains(text.toLower());
			label->setVisible(show);
			if (QLayoutItem *field = layout->itemAt(row, QFormLayout::FieldRole))
				if (field->widget())
					field->widget()->setVisible(show);
		}
	});

	std::map<ziz_hotkey_id, ZIZHotkeyLabel *> pairLabels;
	// Keeps the enumeration order for the pairing pass; the map beside it finds a label by id.
	std::vector<ziz_hotkey_id> pairIds;
	std::vector<GroupEntry> outputs, scenes, sources, encoders, services;

	for (HotkeyInfo &info : infos) {
		// A hotkey skipped here also stays out of pairLabels, so its partner is later shown as a
		// plain row.
		if (info.id == ignoreKey || !info.alive)
			continue;
		auto *label = new ZIZHotkeyLabel;
		label->setText(CutName(info.description, "...'"));
		if (info.description.size() > 80)
			label->setProperty("fullName", info.description);
		auto *widget = new ZIZHotkeyWidget(info.id, info.name, bindings[info.id]);
		widget->rowLabel = label;
		label->rowWidget = widget;

		if (info.partner != ZIZ_INVALID_HOTKEY_ID) {
			pairLabels.emplace(info.id, label);
			pairIds.push_back(info.id);
		}

		switch (info.type) {
		case ZIZ_HOTKEY_REGISTERER_FRONTEND:
			layout->addRow(label, widget);
			break;
		case ZIZ_HOTKEY_REGISTERER_SOURCE: {
			// Scenes register as sources too; a non-null scene is what sends the row to the scenes
			// group.
			const bool scene = ziz_scene_from_source(info.source) != nullptr;
			(scene ? scenes : sources)
				.push_back({ziz_source_get_name(info.source) ? ziz_source_get_name(info.source) : "",
					    info.source, label, widget});
			break;
		}
		case ZIZ_HOTKEY_REGISTERER_OUTPUT:
			outputs.push_back({ziz_output_get_name(info.output), {}, label, widget});
			break;
		case ZIZ_HOTKEY_REGISTERER_ENCODER:
			encoders.push_back({ziz_encoder_get_name(info.encoder), {}, label, widget});
			break;
		case ZIZ_HOTKEY_REGISTERER_SERVICE:
			services.push_back({ziz_service_get_name(info.service), {}, label, widget});
			break;
		}
		// The flag decides in SaveHotkeySettings whether the binding is also written to the
		// profile.
		hotkeys.emplace_back(info.type == ZIZ_HOTKEY_REGISTERER_FRONTEND, widget);
		connect(widget, &ZIZHotkeyWidget::KeyChanged, this, &ZIZBasicSettings::HotkeysChanged);
	}

	const QString pairFormat = LocaleQText("Basic.Settings.Hotkeys.Pair");
	// Both halves of a pair are in pairIds. With 5 and 6 as partners, 5 marks both labels, and 6
	// is then skipped because its partnerLabel is set; without that check each text would get a
	// second star.
	for (ziz_hotkey_id id : pairIds) {
		auto it = pairLabels.find(id);
		if (it == pairLabels.end() || it->second->partnerLabel)
			continue;
		ZIZHotkeyLabel *label = it->second;
		ziz_hotkey_id partnerId = ZIZ_INVALID_HOTKEY_ID;
		for (const HotkeyInfo &info : infos)
			if (info.id == id)
				partnerId = info.partner;
		auto partner = pairLabels.find(partnerId);
		if (partner == pairLabels.end() || partner->second->partnerLabel)
			continue;
		ZIZHotkeyLabel *other = partner->second;
		// Both texts are copied before either label changes, so no tooltip picks up the star.
		const QString a = label->text(), b = other->text();
		// The tooltip uses the uncut description where the label had to be shortened.
		const QString aName = label->property("fullName").toString().isEmpty() ? a : label->property("fullName").toString();
		const QString bName = other->property("fullName").toString().isEmpty() ? b : other->property("fullName").toString();
		label->setToolTip(pairFormat.arg(bName));
		label->setText(a + " *");
		label->partnerLabel = other;
		other->setToolTip(pairFormat.arg(aName));
		other->setText(b + " *");
		other->partnerLabel = label;
	}

	auto addGroup = [&](std::vector<GroupEntry> &group, bool sourceHeaders) {
		if (group.empty())
			return;
		layout->addItem(new QSpacerItem(0, 10));
		// The stable sort keeps the engine's order among hotkeys of one object. Names compare as
		// bytes, so "Zoom" comes before "audio".
		std::stable_sort(group.begin(), group.end(),
				 [](const GroupEntry &x, const GroupEntry &y) { return x.objectName < y.objectName; });
		std::string last;
		for (GroupEntry &e : group) {
			// A header is added when the name changes, so objects with the same name share one.
			// Entries with an empty name equal the initial value and get none.
			if (e.objectName != last) {
				last = e.objectName;
				layout->addItem(new QSpacerItem(0, 10));
				QLabel *header;
				const QString name = QString::fromStdString(e.objectName);
				if (sourceHeaders) {
					header = new ZIZSourceLabel(e.source);
					header->setStyleSheet("font-weight: bold;");
					header->setText(CutName(name, "..."));
					if (name.size() > 80)
						header->setToolTip(name);
				} else {
					header = new QLabel(name);
				}
				layout->addRow(header);
			}
			layout->addRow(e.label, e.widget);
		}
	};
	// The order of these calls is the order on the page, below the frontend rows already added.
	addGroup(outputs, false);
	addGroup(scenes, true);
	addGroup(sources, true);
	addGroup(encoders, false);
	addGroup(services, false);

	ui->hotkeyLayout->addRow(content);
}

// Looks through the whole list again on a key change, so undoing the sole edit clears the flag.
// The Apply button is not switched off here.
void ZIZBasicSettings::HotkeysChanged()
{
	if (loading)
		return;
	for (const auto &[frontend, widget] : hotkeys) {
		if (widget && widget->Changed()) {
			hotkeysChanged = true;
			EnableApplyButton(true);
			return;
		}
	}
	hotkeysChanged = false;
}

void ZIZBasicSettings::SaveHotkeySettings()
{
	config_t *config = mainWindow->Config();
	for (const auto &[frontend, widget] : hotkeys) {
		if (!widget || !widget->Changed())
			continue;
		// Has to come before ziz_hotkey_save, which reads the bindings back from the engine.
		widget->Save();
		if (!frontend)
			continue;
		ZIZDataArray array = ZIZDataArrayTake(ziz_hotkey_save(widget->hotkeyId));
		ZIZData data = ZIZDataTake(ziz_data_create());
		ziz_data_set_array(data, "bindings", array);
		config_set_string(config, "Hotkeys", widget->hotkeyName.c_str(), ziz_data_get_json(data));
	}

	if (!mainWindow->outputHandler)
		return;
	// The replay buffer's hotkeys are registered by an output, so the loop gave them to the engine
	// alone. They are written to the profile here as one string, after the loop so that new
	// bindings are included.
	ziz_output_t *replay = mainWindow->outputHandler->replayBuffer;
	const char *id = replay ? ziz_obj_get_id(replay) : nullptr;
	if (id && strcmp(id, "replay_buffer") == 0) {
		ZIZData data = ZIZDataTake(ziz_hotkeys_save_output(replay));
		config_set_string(config, "Hotkeys", "ReplayBuffer", ziz_data_get_json(data));
	}
}
