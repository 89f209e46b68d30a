#pragma once

#include "app/core/catalog/i_media_repository.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace velmo::catalog {

// Every unwatched episode of a series, from all its seasons, in a random order: the seasons are
// read one after another, an episode listed under two seasons is kept once (the later copy, in
// the first place), each comes back with `seriesId` set to the series. An episode without user
// data counts as unwatched. The first failing call fails the whole operation with its Failure.
QCoro::Task<Result<QList<media::MediaItem>>> shuffleUnwatchedEpisodes(std::shared_ptr<IMediaRepository> repository,
                                                                      QString seriesId);

} // namespace velmo::catalog
