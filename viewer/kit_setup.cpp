/*
 * Turns off network access in the kit's shared resource manager, then points the kit at the
 * application's resource root.
 */
#include "viewer/kit_setup.h"

#include <QString>

#include "kit/base/iplex_util.h"
#include "kit/resource/iresource_mananger.h"
#include "prefs/resources.h"

void KitSetup::prepare() {
    IResourceMananger::sharedMananger()->networkEnabled(false);
    IPlexUtil::resourcePath(QString::fromStdString(Resources::root()));
}
