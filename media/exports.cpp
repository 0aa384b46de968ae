// The library's three exports: everything else it holds is hidden. No
// exception leaves them: a host sees a null object instead.
#include <memory>
#include <new>

#include "media/host_services.h"
#include "media/media_prop.h"
#include "media/medium_prop.h"
#include "media/model_objects.h"

#define SUBSTRA_EXPORT extern "C" __attribute__((visibility("default")))

SUBSTRA_EXPORT CMediaPropAbstract* CreateCMediaPropAbstract(IProjectData* projectData) {
    try {
        return std::make_unique<CMediaProp>(projectData).release();
    } catch (...) {
        return nullptr;
    }
}

SUBSTRA_EXPORT CMediumPropAbstract* CreateCMediumPropAbstract(IProjectData* projectData, CMediaPropAbstract* media,
                                                              int mediumType, int kind) {
    try {
        return std::make_unique<CMediumProp>(projectData, media, mediumType, kind).release();
    } catch (...) {
        return nullptr;
    }
}

SUBSTRA_EXPORT IProgress* InitProgressAbstract(IProgress* progress) { return substra::set_progress(progress); }
