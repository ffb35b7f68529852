/* The canvas and output sizes a fresh profile takes from the screen, one
 * screen size per process (the X server's size is fixed at its start):
 * MW_SCREEN "2560x1440", MW_PRE19 "1" or "0", MW_EXPECT "base,output". */

#include "mw-harness.hpp"

#include <QRegularExpression>

static QSize ParseSize(const QString &text)
{
	QStringList parts = text.split('x');
	return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

class TestScreenSizes : public QObject {
	Q_OBJECT

private slots:
	void sizesAreStoredAsUserValues()
	{
		QStringList expect = QString(qgetenv("MW_EXPECT")).split(',');
		QCOMPARE(expect.size(), 2);
		const QSize base = ParseSize(expect[0]);
		const QSize output = ParseSize(expect[1]);

		mw::ChooseCourse();
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);
		config_t *profile = w->Config();
		for (const char *key : {"BaseCX", "BaseCY", "OutputCX", "OutputCY"})
			QVERIFY2(config_has_user_value(profile, "Video", key), key);
		QCOMPARE(QSize(int(config_get_int(profile, "Video", "BaseCX")), int(config_get_int(profile, "Video", "BaseCY"))),
			 base);
		QCOMPARE(QSize(int(config_get_int(profile, "Video", "OutputCX")),
			       int(config_get_int(profile, "Video", "OutputCY"))),
			 output);

		/* No other default is written to the file. */
		char path[512];
		QVERIFY(w->GetProfilePath(path, sizeof(path), "basic.ini") > 0);
		std::string file = ziz::fixtures::readFile(path);
		QStringList keys;
		for (const QString &line : QString::fromStdString(file).split('\n'))
			if (line.contains('='))
				keys << line.section('=', 0, 0);
		keys.sort();
		QCOMPARE(keys, QStringList({"BaseCX", "BaseCY", "Name", "OutputCX", "OutputCY"}));
		QVERIFY(mw::CloseMainWindow());
	}
};

int main(int argc, char **argv)
{
	QSize screen = ParseSize(qgetenv("MW_SCREEN"));
	if (!screen.isValid())
		return 2;
	mw::Options options;
	options.width = screen.width();
	options.height = screen.height();
	if (qgetenv("MW_PRE19") == "1")
		options.globalIni = "Pre19Defaults=true\n";
	return mw::RunTests<TestScreenSizes>(argc, argv, options);
}

#include "test-screen-sizes.moc"
