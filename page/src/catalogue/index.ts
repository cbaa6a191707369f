// The catalogue's pure operations: works, durations, vocabularies, performers, vinyl layout,
// favorites and sets. No page elements and no storage here.
export { cleanDuration, fmtSeconds, isDuration, toSeconds, totalSeconds } from './durations';
export { cdPerformers, discComposer, hasOverrides, workMetadata, workOverrides, type WorkDifferences, type WorkValues } from './works';
export {
  DEFAULT_ROLES, HUBS, defaultRole, groupedPerformers, hubText, inferWorkType, normalizeHub, normalizeWorkType,
  performerLine, roleText, workTypeText, type PerformerGroup,
} from './vocab';
export { moveRow, performersFromRows, rowsFromPerformers, type PerformerRowValues } from './performers';
export {
  buildWorks, defaultSides, numberRows, remapAudio, secondSide, showsTrackPosition, showsWorkPosition, sideText,
  slotNumbers, vinylLayout, type LengthFault, type NumberingRow, type SlotRow, type TrackRowValues, type WorkRowValues,
} from './layout';
export {
  FAV_NAME_MAX, albumsOf, applyMembership, dropFromFavorites, favoriteItems, findAlbum, holdsAll, membershipChanges,
  newFavoriteId, restoreToFavorites, toggleAll, type FavoritePlace,
} from './favorites';
export {
  SET_LABELS, SET_MAX, commonDiscValues, copySetCover, coverValue, discDisplay, discDisplayTitle, discNumber,
  linkIntoSet, nextSetDisc, setCoverSource, setDefaults, setMembers, setOverrides, setSource, setTotal, sharedValues,
  standaloneItems, type CoverValue, type SharedField, type SharedValues,
} from './sets';
export { cmpText } from './compare';
export { releaseSet } from '../core/doc';
