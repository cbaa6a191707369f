// The catalogue's widgets: performer rows, work and track rows with vinyl sides, work title lines,
// the favorite window and picker, and linking items into a set.
export {
  FILLED, ITEM_LIST_ID, addPerformerButton, addRow, clearLookupMarks, closeRoleMenu, finishPerformerDrag, performerContext, performerEvents, readPerformers,
  refreshRows, resetRows, syncPerformerRoles,
} from './performers';
export {
  TYPE_LIST_ID, addTrack, addWork, buildWorksSection, fillTypeList, readSides, readWorks, renumberTracks, resetWorks,
  shownSide, updateSideEditor, workAdditional, workRows, worksContext, worksEvents, COMPOSER_LIST_ID,
} from './works';
export { INFO_CLOSE_MS, closeWorkInfo, nameLink, workTitleRow, type WorkTitleStyle } from './worktitle';
export {
  albumEvents, editorPickerActions, favPicker, itemPickerActions, newPickerState, openAlbumDlg, setMembership,
  setPickerActions, type ListKind, type Picker, type PickerActions, type PickerState,
} from './favorites';
export { linkSection, newLinkState, saveTogether, type LinkState } from './link';
