#pragma once

#include <QString>

/* The name of the scene that belongs to scene tab n: the locale text of
 * "Basic.Main.DefaultSceneName.Text" with its %1 replaced by n. The default
 * scenes and the tabs both use it. Any thread once the locale is loaded. */
QString TabSceneName(int n);
