/* Drops on a real main window: what each kind of dropped file or text
 * becomes in the current scene, what is skipped, and the profile's cookie
 * id. Drops arrive as the window gets them from Qt, with real MIME data. */

#include "action-harness.hpp"

#include <util/config-file.h>

#include <QDropEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

using namespace actions;

namespace {

// Both strings are copies, so a list taken before a drop can still be compared once the scene has
// changed.
struct Item {
	QString name, type;
};

/* The current scene's items, bottom to top. */
QList<Item> Items(ZIZBasic *w)
{
	QList<Item> items;
	// The callback captures nothing, as a C function pointer requires, so the list reaches it
	// through the untyped parameter.
	ziz_scene_enum_items(
		w->GetCurrentScene(),
		[](ziz_scene_t *, ziz_sceneitem_t *item, void *param) {
			ziz_source_t *source = ziz_sceneitem_get_source(item);
			static_cast<QList<Item> *>(param)->append(
				{QString::fromUtf8(ziz_source_get_name(source)), ziz_source_get_id(source)});
			// Returning true asks for the next item; false would end the list at the first one.
			return true;
		},
		&items);
	return items;
}

// Looks the source up by name among all sources, not in the scene. The Take wrappers own the
// references that the C calls return, so the settings stay valid for the caller after the local
// source reference is gone.
ZIZData SettingsOf(const QString &name)
{
	ZIZSource source = ZIZSourceTake(ziz_get_source_by_name(name.toUtf8().constData()));
	return ZIZDataTake(ziz_source_get_settings(source));
}

// Counts sources rather than scene items, so a source that was made but never placed in a scene
// would still show.
int SourceCount()
{
	int n = 0;
	ziz_enum_sources(
		[](void *param, ziz_source_t *) {
			(*static_cast<int *>(param))++;
			return true;
		},
		&n);
	return n;
}

} // namespace

// Qt Test runs the slots in the order they are declared, all on one window until the last test
// replaces it. Items pile up in the scene from test to test, which is why each check compares with
// a list or count taken just before the drop.
class TestDrops : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	ziz::fixtures::TempDir files{"drops"};

	// Every file holds the single byte "x", whatever its extension, so the different results the
	// tests expect can come only from the name. Calling it again with the same name rewrites the
	// same path.
	QString File(const QString &name)
	{
		const QString path = QString::fromStdString(files.path()) + "/" + name;
		QFile f(path);
		f.open(QIODevice::WriteOnly);
		f.write("x");
		return path;
	}

	/* Enter, then drop, as a drag over the window delivers them; the drop
	 * goes to the widget that accepted the enter. */
	void Drop(QMimeData *mime)
	{
		QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(w, &enter);
		QVERIFY(enter.isAccepted());
		QDropEvent drop(QPointF(50, 50), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(w, &drop);
		// The events only point at the MIME data; it is freed here because sendEvent returns after
		// the window has handled each of them.
		delete mime;
	}

	// Ownership of the new MIME data passes to Drop, which deletes it.
	void DropUrls(const QList<QUrl> &urls)
	{
		QMimeData *mime = new QMimeData;
		mime->setUrls(urls);
		Drop(mime);
	}

	/* The items the drop added, after the ones there before. */
	QList<Item> Added(const QList<Item> &before) { return Items(w).mid(before.size()); }

private slots:
	void initTestCase()
	{
		w = OpenWindow();
		QVERIFY(w);
		QVERIFY(w->acceptDrops());
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void picturesAreNamedByTheirFileAndMadeUnique()
	{
		const QString photo = File("photo.png");
		const QList<Item> before = Items(w);
		DropUrls({QUrl::fromLocalFile(photo)});
		DropUrls({QUrl::fromLocalFile(photo)});
		DropUrls({QUrl::fromLocalFile(File("Photo.PNG"))});
		const QList<Item> added = Added(before);
		// Three drops, two items: the second photo.png gets a numbered name, and Photo.PNG, with
		// its upper-case extension, adds nothing.
		QCOMPARE(added.size(), 2);
		QCOMPARE(added[0].name, QString("photo.png"));
		QCOMPARE(added[0].type, QString("image_source"));
		QCOMPARE(added[1].name, QString("photo.png (2)"));
		// The temporary settings live to the end of the whole expression, so the QString is copied
		// before they are released.
		QCOMPARE(QString(ziz_data_get_string(SettingsOf("photo.png"), "file")), photo);

		/* The name is the decoded file name. */
		const QString spaced = File("my pic.png");
		// The URL is written by hand to keep its %20; both the source name and the stored path
		// must come out with a plain space.
		DropUrls({QUrl("file://" + QString::fromStdString(files.path()) + "/my%20pic.png")});
		QCOMPARE(Items(w).last().name, QString("my pic.png"));
		QCOMPARE(QString(ziz_data_get_string(SettingsOf("my pic.png"), "file")), spaced);
	}

	void textBecomesATextSource()
	{
		// Dropped text has no file name, so the source is named after its type. The expected name
		// is asked from the engine, not spelled out here.
		const QString textType = ziz_source_get_display_name("text_ft2_source");
		QVERIFY(!textType.isEmpty());

		QList<Item> before = Items(w);
		QMimeData *mime = new QMimeData;
		mime->setText(QString::fromUtf8("板书 board"));
		Drop(mime);
		QList<Item> added = Added(before);
		QCOMPARE(added.size(), 1);
		QCOMPARE(added[0].name, textType);
		QCOMPARE(added[0].type, QString("text_ft2_source"));
		QCOMPARE(QString::fromUtf8(ziz_data_get_string(SettingsOf(textType), "text")), QString::fromUtf8("板书 board"));

		before = Items(w);
		const QString notes = File("notes.txt");
		DropUrls({QUrl::fromLocalFile(notes)});
		added = Added(before);
		QCOMPARE(added.size(), 1);
		// The item from the text drop above still holds the plain name, so this one is numbered.
		QCOMPARE(added[0].name, textType + " (2)");
		ZIZData settings = SettingsOf(added[0].name);
		// A text file is linked by its path, not copied into the "text" setting.
		QVERIFY(ziz_data_get_bool(settings, "from_file"));
		QCOMPARE(QString(ziz_data_get_string(settings, "text_file")), notes);
	}

	void mediaAndPagesFollowTheirTypes()
	{
		QList<Item> before = Items(w);
		const QString clip = File("clip.mp4");
		DropUrls({QUrl::fromLocalFile(clip)});
		QList<Item> added = Added(before);
		QCOMPARE(added.size(), 1);
		QCOMPARE(added[0].name, QString("clip.mp4"));
		QCOMPARE(added[0].type, QString("ffmpeg_source"));
		QCOMPARE(QString(ziz_data_get_string(SettingsOf("clip.mp4"), "local_file")), clip);

		/* No module shows HTML. */
		QVERIFY(!ziz_source_get_display_name("browser_source"));
		before = Items(w);
		DropUrls({QUrl::fromLocalFile(File("page.html"))});
		QCOMPARE(Items(w).size(), before.size());
	}

	void oneDropAddsEverySupportedFileInOrder()
	{
		const QList<Item> before = Items(w);
		// Five URLs, two items: the missing file, the http address and the unknown extension are
		// skipped without stopping the files after them.
		DropUrls({QUrl::fromLocalFile(File("first.png")), QUrl::fromLocalFile(QString::fromStdString(files.path()) + "/missing.png"),
			  QUrl("http://127.0.0.1:1/remote.png"), QUrl::fromLocalFile(File("odd.xyz")),
			  QUrl::fromLocalFile(File("tone.mp3"))});
		const QList<Item> added = Added(before);
		QCOMPARE(added.size(), 2);
		QCOMPARE(added[0].name, QString("first.png"));
		QCOMPARE(added[1].name, QString("tone.mp3"));
		QCOMPARE(added[1].type, QString("ffmpeg_source"));
	}

	void withoutACurrentSceneNothingIsMade()
	{
		// Clearing the list's selection is what leaves the window without a current scene; the
		// next line confirms it.
		w->ui->scenes->setCurrentItem(nullptr);
		QVERIFY(!w->GetCurrentScene());
		const int sources = SourceCount();
		// Emptied first, so the message found below can only come from this drop.
		mw::Log().Clear();
		DropUrls({QUrl::fromLocalFile(File("orphan.png"))});
		QCOMPARE(SourceCount(), sources);
		QVERIFY(!ZIZSourceTake(ziz_get_source_by_name("orphan.png")));
		QVERIFY(mw::Log().Contains("400 Dropped image_source ignored: no current scene"));
		// Selects a scene again, since the window is still in use after this test.
		w->ui->scenes->setCurrentRow(0);
	}

	/* Written when missing, kept when there. */
	void theProfileGetsOneCookieId()
	{
		const char *id = config_get_string(w->Config(), "Panels", "CookieId");
		QVERIFY(id);
		// The pattern alone would accept a shorter id; the length check fixes it at 16 characters,
		// spaces included. A fifteen-digit number thus passes only with one space in front.
		QVERIFY2(QRegularExpression("^ *[0-9A-F]{1,16}$").match(id).hasMatch() && strlen(id) == 16, id);

		// A known value is saved to disk before the window closes, so finding it after the
		// reopening shows that startup kept it. The old window pointer is replaced at once, and
		// cleanupTestCase closes the new window.
		config_set_string(w->Config(), "Panels", "CookieId", "0123456789ABCDEF");
		config_save(w->Config());
		QVERIFY(mw::CloseMainWindow());
		w = OpenWindow();
		QVERIFY(w);
		QCOMPARE(QString(config_get_string(w->Config(), "Panels", "CookieId")), QString("0123456789ABCDEF"));
	}
};

ACTIONS_TEST_MAIN(TestDrops)

#include "test-drops.moc"
