/*
 * Registers encoder types that list and show properties but produce no packets, and drives windows
 * as a user would. Register fills one ziz_encoder_info from shared callbacks, so the types differ
 * in id, name, caps, codec and properties. BoxAnswerer filters the events of the whole application
 * between its construction and destruction, so the QApplication must exist first. Its clicks are
 * queued and need a running event loop.
 */
#include "settings-test-support.hpp"

#include <ziz-encoder.h>
#include <ziz-properties.h>

#include <string>

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QTest>

namespace settings_test {
namespace {

void *Create(ziz_data_t *, ziz_encoder_t *)
{
	// One static address serves as a non-null handle for all these encoders. It owns nothing,
	// which is why Destroy is empty.
	static int instance;
	return &instance;
}
void Destroy(void *) {}
bool Encode(void *, struct encoder_frame *, struct encoder_packet *, bool *received)
{
	*received = false;
	// True means that encoding did not fail; the cleared `received` says that no packet came out.
	return true;
}

void Defaults(ziz_data_t *settings)
{
	ziz_data_set_default_int(settings, "bitrate", 2500);
	ziz_data_set_default_string(settings, "rate_control", "CBR");
	ziz_data_set_default_string(settings, "preset", "hq");
}

ziz_properties_t *NvencProperties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_properties_add_int(props, "bitrate", "Bitrate", 50, 300000, 50);
	ziz_property_t *p =
		ziz_properties_add_list(props, "preset", "Preset", ZIZ_COMBO_TYPE_LIST, ZIZ_COMBO_FORMAT_STRING);
	for (const char *v : {"default", "hq", "bd", "lossless", "losslesshp", "ll", "llhq"})
		ziz_property_list_add_string(p, (std::string("Preset ") + v).c_str(), v);
	return props;
}

ziz_properties_t *PlainProperties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_properties_add_int(props, "bitrate", "Bitrate", 50, 300000, 50);
	return props;
}

ziz_properties_t *HighAacProperties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_property_t *p =
		ziz_properties_add_list(props, "bitrate", "Bitrate", ZIZ_COMBO_TYPE_LIST, ZIZ_COMBO_FORMAT_INT);
	for (int b : {384, 448, 512})
		ziz_property_list_add_int(p, std::to_string(b).c_str(), b);
	return props;
}

void Register(const char *id, const char *name, uint32_t caps, ziz_properties_t *(*props)(void *),
	      ziz_encoder_type type = ZIZ_ENCODER_VIDEO, const char *codec = "h264")
{
	struct ziz_encoder_info info = {};
	info.id = id;
	info.type = type;
	info.codec = codec;
	// The name travels as type_data, so one lambda without captures can return it for any
	// registration. The callers pass literals, which outlive it.
	info.type_data = const_cast<char *>(name);
	info.get_name = [](void *data) -> const char * { return static_cast<const char *>(data); };
	info.create = Create;
	info.destroy = Destroy;
	info.encode = Encode;
	info.get_defaults = Defaults;
	info.get_properties = props;
	info.caps = caps;
	ziz_register_encoder(&info);
}

} // namespace

void RegisterFakeEncoders()
{
	Register("ffmpeg_nvenc", "Fake NVENC", 0, NvencProperties);
	Register("ziz_qsv11", "Fake QSV", 0, PlainProperties);
	Register("fake_old_h264", "Old H.264", ZIZ_ENCODER_CAP_DEPRECATED, PlainProperties);
	Register("fake_texture_h264", "Texture H.264", ZIZ_ENCODER_CAP_PASS_TEXTURE, PlainProperties);
}

QStringList Items(QComboBox *box)
{
	QStringList out;
	for (int i = 0; i < box->count(); i++)
		out << box->itemText(i);
	return out;
}

void RegisterHighBitrateAac()
{
	Register("fake_high_aac", "High AAC", 0, HighAacProperties, ZIZ_ENCODER_AUDIO, "AAC");
}

bool FocusForKeys(QWidget *window, QWidget *target)
{
	window->show();
	if (!QTest::qWaitForWindowExposed(window))
		return false;
	window->activateWindow();
	if (!QTest::qWaitForWindowActive(window))
		return false;
	target->setFocus();
	const QPoint c = target->mapToGlobal(target->rect().center());
	// Focus arrives through the event loop, hence the wait of up to five seconds.
	return Xdotool({"mousemove", QString::number(c.x()), QString::number(c.y())}) &&
	       QTest::qWaitFor([target]() { return target->hasFocus(); }, 5000);
}

BoxAnswerer::BoxAnswerer()
{
	qApp->installEventFilter(this);
}

BoxAnswerer::~BoxAnswerer()
{
	qApp->removeEventFilter(this);
}

bool BoxAnswerer::eventFilter(QObject *obj, QEvent *event)
{
	auto *box = qobject_cast<QMessageBox *>(obj);
	// The property marks a box already handled, so showing it again neither records it twice nor
	// uses up a second answer.
	if (!box || event->type() != QEvent::Show || box->property("answererSaw").toBool())
		return false;
	box->setProperty("answererSaw", true);
	seen.push_back({box->windowTitle(), box->text()});
	if (answers.empty())
		return false;
	/* The host leaves a box alone once it is marked. */
	box->setProperty("hostClosed", true);
	const QMessageBox::StandardButton answer = answers.front();
	answers.pop_front();
	// Queued, so that the box finishes showing before it is clicked. With the box as context, the
	// call is dropped if the box is destroyed first. A button the box does not have leads to
	// reject().
	QMetaObject::invokeMethod(
		box,
		[box, answer]() {
			if (QAbstractButton *b = box->button(answer))
				b->click();
			else
				box->reject();
		},
		Qt::QueuedConnection);
	return false;
}

} // namespace settings_test
