/*
 * Links the number fields to one scene item in both directions. Engine signals lead through
 * SetItem to SetItemQt, which stores the item and has RefreshControls fill the fields; edits lead
 * through OnControlChanged or OnCropChanged back to the item. The flags refreshingControls and
 * applyingChange break the loop between the two directions. SetScene only moves the item signals
 * to another scene, so its callers follow it with SetItem to change the item shown.
 */
#include "window-basic-transform.hpp"

#include "hotkey-filter.hpp"
#include "ui_ZIZBasicTransform.h"
#include "window-basic-main.hpp"

#include <QPushButton>

namespace {

/* List index of the alignment combo boxes to engine alignment flags, and
 * back (flags above 10 show as top left). */
const uint32_t kListToAlign[9] = {ZIZ_ALIGN_TOP | ZIZ_ALIGN_LEFT,
				  ZIZ_ALIGN_TOP,
				  ZIZ_ALIGN_TOP | ZIZ_ALIGN_RIGHT,
				  ZIZ_ALIGN_LEFT,
				  ZIZ_ALIGN_CENTER,
				  ZIZ_ALIGN_RIGHT,
				  ZIZ_ALIGN_BOTTOM | ZIZ_ALIGN_LEFT,
				  ZIZ_ALIGN_BOTTOM,
				  ZIZ_ALIGN_BOTTOM | ZIZ_ALIGN_RIGHT};
// Indexed by the flag value itself. Both tables depend on the numeric values of the flags and on
// the order of the combo box rows, so they have to change together.
const int kAlignToList[11] = {4, 3, 5, 0, 1, 0, 2, 0, 7, 6, 8};

uint32_t ListToAlign(int index)
{
	// An index of -1, a combo box without a selection, falls back to row 0, top left.
	return index >= 0 && index < 9 ? kListToAlign[index] : kListToAlign[0];
}

int AlignToList(uint32_t align)
{
	return align <= 10 ? kAlignToList[align] : 0;
}

/* The first selected item of the scene (a selected group counts as one);
 * an unselected group is searched inside first. */
bool FindSelected(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	ZIZSceneItem *found = static_cast<ZIZSceneItem *>(param);
	if (ziz_sceneitem_selected(item)) {
		*found = item;
		return false;
	}
	// Returning false ends an enumeration, but a false from inside the group ends only the inner
	// one. The result is therefore tested afterwards to stop the outer one too.
	if (ziz_sceneitem_is_group(item)) {
		ziz_sceneitem_group_enum_items(item, FindSelected, param);
		if (*found)
			return false;
	}
	return true;
}

ZIZSceneItem FirstSelected(ziz_scene_t *scene)
{
	// Stays empty for a null scene or one without a selection; SetItemQt then disables the dialog.
	ZIZSceneItem found;
	if (scene)
		ziz_scene_enum_items(scene, FindSelected, &found);
	return found;
}

} // namespace

ZIZBasicTransform::ZIZBasicTransform(ZIZBasic *parent)
	: QDialog(parent), ui(new Ui_ZIZBasicTransform), main(parent)
{
	ui->setupUi(this);
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

	// The fields are connected before their first fill below; refreshingControls keeps that fill
	// from being written back.
	for (QDoubleSpinBox *box : {ui->positionX, ui->positionY, ui->rotation, ui->sizeX, ui->sizeY,
				    ui->boundsWidth, ui->boundsHeight})
		HookWidget(box, SIGNAL(valueChanged(double)), SLOT(OnControlChanged()));
	HookWidget(ui->align, SIGNAL(currentIndexChanged(int)), SLOT(OnControlChanged()));
	HookWidget(ui->boundsAlign, SIGNAL(currentIndexChanged(int)), SLOT(OnControlChanged()));
	HookWidget(ui->boundsType, SIGNAL(currentIndexChanged(int)), SLOT(OnBoundsType(int)));
	for (QSpinBox *box : {ui->cropLeft, ui->cropRight, ui->cropTop, ui->cropBottom})
		HookWidget(box, SIGNAL(valueChanged(int)), SLOT(OnCropChanged()));

	ui->buttonBox->button(QDialogButtonBox::Close)->setDefault(true);
	connect(ui->buttonBox->button(QDialogButtonBox::Reset), SIGNAL(clicked()), this,
		SLOT(on_resetButton_clicked()));

	InstallShortcutFilter(this);

	ZIZScene scene = main->GetCurrentScene();
	ZIZSceneItem selected = FirstSelected(scene);
	// The selected item may sit inside a group, so the scene to listen to is asked from the item
	// itself.
	SetScene(selected ? ziz_sceneitem_get_scene(selected) : nullptr);
	SetItem(selected);

	channelChangeSignal.Connect(ziz_get_signal_handler(), "channel_change", ZIZChannelChanged, this);
}

ZIZBasicTransform::~ZIZBasicTransform()
{
	// Goes first, because its callback calls SetScene and could connect the item signals again
	// after the next line has dropped them.
	channelChangeSignal.Disconnect();
	SetScene(nullptr);
}

void ZIZBasicTransform::HookWidget(QWidget *widget, const char *signal, const char *slot)
{
	// Signals are matched by text, so one helper serves widgets with different signals, and a slot
	// may take fewer arguments than the signal. A wrong name shows up only at run time.
	connect(widget, signal, this, slot);
}

void ZIZBasicTransform::SetScene(ziz_scene_t *scene)
{
	// The old scene's signals are dropped before new ones are connected; a null scene leaves the
	// dialog connected to none.
	itemTransformSignal.Disconnect();
	itemRemoveSignal.Disconnect();
	itemSelectSignal.Disconnect();
	itemDeselectSignal.Disconnect();
	if (!scene)
		return;

	signal_handler_t *handler = ziz_source_get_signal_handler(ziz_scene_get_source(scene));
	itemTransformSignal.Connect(handler, "item_transform", ZIZSceneItemTransform, this);
	itemRemoveSignal.Connect(handler, "item_remove", ZIZSceneItemRemoved, this);
	itemSelectSignal.Connect(handler, "item_select", ZIZSceneItemSelect, this);
	itemDeselectSignal.Connect(handler, "item_deselect", ZIZSceneItemDeselect, this);
}

void ZIZBasicTransform::SetItem(ziz_sceneitem_t *newItem)
{
	// On the GUI thread SetItemQt runs at once, so the constructor returns with the fields filled;
	// from another thread the call is queued. Queuing needs ZIZSceneItem to be a registered
	// metatype.
	QMetaObject::invokeMethod(this, "SetItemQt", Q_ARG(ZIZSceneItem, ZIZSceneItem(newItem)));
}

void ZIZBasicTransform::SetItemQt(ZIZSceneItem newItem)
{
	item = newItem;
	if (!item) {
		setEnabled(false);
		return;
	}
	RefreshControls();
	setEnabled(true);
}

/* ---- engine signals (any thread) ------------------------------------------------ */

void ZIZBasicTransform::ZIZChannelChanged(void *param, calldata_t *data)
{
	if (calldata_int(data, "channel") != 0)
		return;
	ZIZBasicTransform *window = static_cast<ZIZBasicTransform *>(param);
	ziz_scene_t *scene = ziz_scene_from_source(static_cast<ziz_source_t *>(calldata_ptr(data, "source")));
	window->SetScene(scene);
	window->SetItem(FirstSelected(scene));
}

void ZIZBasicTransform::ZIZSceneItemTransform(void *param, calldata_t *data)
{
	ZIZBasicTransform *window = static_cast<ZIZBasicTransform *>(param);
	// RefreshControls reads the item when it runs, so a queued call shows the values of that
	// moment and not those of the signal.
	if (calldata_ptr(data, "item") == window->item.Get() && !window->applyingChange)
		QMetaObject::invokeMethod(window, "RefreshControls");
}

void ZIZBasicTransform::ZIZSceneItemRemoved(void *param, calldata_t *data)
{
	ZIZBasicTransform *window = static_cast<ZIZBasicTransform *>(param);
	if (calldata_ptr(data, "item") == window->item.Get())
		window->SetItem(FirstSelected(static_cast<ziz_scene_t *>(calldata_ptr(data, "scene"))));
}

void ZIZBasicTransform::ZIZSceneItemSelect(void *param, calldata_t *data)
{
	ZIZBasicTransform *window = static_cast<ZIZBasicTransform *>(param);
	ziz_sceneitem_t *selected = static_cast<ziz_sceneitem_t *>(calldata_ptr(data, "item"));
	if (selected != window->item.Get())
		window->SetItem(selected);
}

void ZIZBasicTransform::ZIZSceneItemDeselect(void *param, calldata_t *data)
{
	ZIZBasicTransform *window = static_cast<ZIZBasicTransform *>(param);
	// If another item is still selected the dialog moves to it; otherwise the empty item disables
	// the dialog.
	if (calldata_ptr(data, "item") == window->item.Get())
		window->SetItem(FirstSelected(static_cast<ziz_scene_t *>(calldata_ptr(data, "scene"))));
}

/* ---- controls ----------------------------------------------------------------------- */

void ZIZBasicTransform::RefreshControls()
{
	if (!item)
		return;

	ziz_transform_info info;
	ziz_sceneitem_crop crop;
	ziz_sceneitem_get_info(item, &info);
	ziz_sceneitem_get_crop(item, &crop);
	ziz_source_t *source = ziz_sceneitem_get_source(item);
	const float width = float(ziz_source_get_width(source));
	const float height = float(ziz_source_get_height(source));

	// A changed setValue announces itself at once. Without the flag, the first one would make
	// OnControlChanged write the other fields, still holding old numbers, into the item.
	refreshingControls = true;
	ui->positionX->setValue(double(info.pos.x));
	ui->positionY->setValue(double(info.pos.y));
	ui->rotation->setValue(double(info.rot));
	// The field shows pixels: scale 0.5 of a source 1920 wide gives 960, and OnControlChanged
	// divides 960 by 1920 to get 0.5 back.
	ui->sizeX->setValue(double(info.scale.x * width));
	ui->sizeY->setValue(double(info.scale.y * height));
	ui->align->setCurrentIndex(AlignToList(info.alignment));
	// The enum value serves as the row number and is cast back in OnControlChanged, so the rows
	// must keep the enum's order, with no bounds at row 0.
	ui->boundsType->setCurrentIndex(int(info.bounds_type));
	ui->boundsAlign->setCurrentIndex(AlignToList(info.bounds_alignment));
	ui->boundsWidth->setValue(double(info.bounds.x));
	ui->boundsHeight->setValue(double(info.bounds.y));
	ui->cropLeft->setValue(crop.left);
	ui->cropRight->setValue(crop.right);
	ui->cropTop->setValue(crop.top);
	ui->cropBottom->setValue(crop.bottom);
	/* The box does not announce an unchanged bounds type. */
	EnableBoundsFields(info.bounds_type != ZIZ_BOUNDS_NONE);
	refreshingControls = false;
}

void ZIZBasicTransform::EnableBoundsFields(bool bounded)
{
	ui->boundsAlign->setEnabled(bounded);
	ui->boundsWidth->setEnabled(bounded);
	ui->boundsHeight->setEnabled(bounded);
}

void ZIZBasicTransform::OnBoundsType(int index)
{
	if (index == -1)
		return;

	EnableBoundsFields(index != 0);

	/* A newly chosen bounds type starts at the source's size. */
	if (!refreshingControls && item && ziz_sceneitem_get_bounds_type(item) == ZIZ_BOUNDS_NONE) {
		// The item still has no bounds at this point while the box already shows the new type. A
		// setValue that changes its field runs OnControlChanged, which writes the new type too.
		ziz_source_t *source = ziz_sceneitem_get_source(item);
		ui->boundsWidth->setValue(double(ziz_source_get_width(source)));
		ui->boundsHeight->setValue(double(ziz_source_get_height(source)));
	}

	// Still needed after the setValue calls, which announce nothing if the fields already hold the
	// source's size.
	OnControlChanged();
}

void ZIZBasicTransform::OnControlChanged()
{
	if (refreshingControls || !item)
		return;

	ziz_source_t *source = ziz_sceneitem_get_source(item);
	const double width = double(ziz_source_get_width(source));
	const double height = double(ziz_source_get_height(source));

	ziz_transform_info info;
	// Starts from the item's present values, which supply the scale the fields cannot give.
	ziz_sceneitem_get_info(item, &info);
	vec2_set(&info.pos, float(ui->positionX->value()), float(ui->positionY->value()));
	info.rot = float(ui->rotation->value());
	/* A source without pixels on an axis keeps that scale: no inf or NaN. */
	if (width != 0.0)
		info.scale.x = float(ui->sizeX->value() / width);
	if (height != 0.0)
		info.scale.y = float(ui->sizeY->value() / height);
	info.alignment = ListToAlign(ui->align->currentIndex());
	info.bounds_type = ziz_bounds_type(ui->boundsType->currentIndex());
	info.bounds_alignment = ListToAlign(ui->boundsAlign->currentIndex());
	vec2_set(&info.bounds, float(ui->boundsWidth->value()), float(ui->boundsHeight->value()));

	// Otherwise a transform signal raised by this call would refill the fields while the user is
	// editing them.
	applyingChange = true;
	ziz_sceneitem_set_info(item, &info);
	applyingChange = false;
}

void ZIZBasicTransform::OnCropChanged()
{
	if (refreshingControls || !item)
		return;

	// All four sides come from the fields, so nothing has to be read from the item first.
	ziz_sceneitem_crop crop;
	crop.left = ui->cropLeft->value();
	crop.top = ui->cropTop->value();
	crop.right = ui->cropRight->value();
	crop.bottom = ui->cropBottom->value();

	applyingChange = true;
	ziz_sceneitem_set_crop(item, &crop);
	applyingChange = false;
}

void ZIZBasicTransform::on_resetButton_clicked()
{
	// applyingChange stays false here, so a transform signal raised by the reset refreshes the
	// fields.
	main->on_actionResetTransform_triggered();
}
