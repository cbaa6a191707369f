// The text keys in use (the workType family is added from the work-type codes).
export const KEYS = `
add cancel close collection create deleteBtn done edit editBtn keep navLabel plAddMusic remove replace 
retrySave saveChanges saving settings settingsBtn tagline toastLoading toastSaveFail undo albumEmpty 
albumTally.one albumTally.other albumsBar albumsField allCds cardDefaultHint cardDetails cardFavField 
cardFieldsNone cardFieldsNote cardGroupDisc cardGroupMusic cardGroupRelease cardOwn cardOwnCustom 
cardOwnDefault cdTitle changeFields coverColumn dragCards dragNoSearch dragRows editAlbum emptyNote example 
fChooseRole fClear fMultiHelp fNoMatch fShowAll fWorkType fYear filterBtn hideFields issuedBy itemTally.one 
itemTally.other lCatalog lTitle libraryHead loading localNote mediaEmpty mediumCount moreWorks musicEmpty 
musicHead musicNav musicNow musicPaused musicPlay musicTracks.one musicTracks.other newAlbum noMatch 
openProfile plAddDisc plEdit plMenuHead plNav plNew profileForm recorded releaseItems released roleAria 
searchAria searchPh selAddFav selAdded selAll selCount.one selCount.other selNewFav selNone selRegion 
selRemoveAsk.one selRemoveAsk.other selToggle selectBtn sort sort.added sort.composer sort.custom sort.title 
statsBtn statsNone toastRemoveFail toastRemoved toastRemovedN toastRestored toastRestoredN totalTime 
totalTimeName useDefault viewAria viewCards viewList count.one count.other fDecadeName physicalTally.one 
physicalTally.other statsAdded statsAlbumLabel.one statsAlbumLabel.other statsComposers statsDecades 
statsHead statsHours statsLabels statsMedia statsMins statsTime workTally.one workTally.other addAnyway 
addDisc addToCollection addToFavorites addWork albumMembershipSet albumOverall audioPrograms audioProgramsPh 
barcode barcodePh blackVinyl blueVinyl catalogNo catalogNoPh cdTitlePh cdType cdTypePh cdUnsavedDiscard 
cdUnsavedHead cdUnsavedHint cdUnsavedKeep cdUnsavedSave clearVinyl colouredVinyl composer composerPh 
discDelete discDetails discDraftHint discEditors discSet dupWarn editItem errDuration errTitle formSaveFailed 
hub hubClearType hubFull hubOther hubPartial hubPh ifpiMastering ifpiMasteringPh ifpiMould ifpiMouldPh 
importNone issuer issuerPh itemName itemNamePh label labelPh madeIn madeInPh manufacturer manufacturerPh 
matrixRunout matrixRunoutPh medium mediumDetails mediumInformation mediumName mediumNamePh mediumOther 
newFavPh newSet noAlbumsYet noNoiseReduction noiseReduction noiseReductionPh notes notesPh recYear 
recordColour recordColourPh recordSize recordSizePh recordSpeed recordSpeedPh redVinyl relYear 
removeDraftDisc sacdHybrid sacdHybridPh saveDiscs setDuplicate setErr setTooMany setTotal spars sparsHint 
sparsNone standalone tapeType tapeTypePh toastAdded toastGone toastLocalFull toastSaved typeUnknown venue 
venuePh vinylMatrix workInheritHint works worksHint addPerformer addRole addSide addTrack customRole 
customRolePh durationAria durationPh editSide performerName performerNameAria performerOrderHint 
performerRoles performers removePerformer removeSide removeSideAsk removeTrack removeWork sideA sideB 
sideName trackPosition trackPositionPh trackTitleAria trackTitlePh workComposerAria workComposerPh 
workDetails workDuration workPerformers workSpecificDetails workTitleAria workTitlePh workType workTypePh 
albumCover albumDlgNew albumName albumNameErr albumNamePh createAlbum deleteAlbum deleteAlbumAsk linkDiscs 
linkSelected noUnlinked plCreate plCreated plDelete plDeleteAsk plDeleted plDlgNew plName plNameErr plNamePh 
plRenamed setLinked setPosition toastAddedToAlbum toastAlbumCreated toastAlbumDeleted toastAlbumRenamed 
toastRemovedFromAlbum albumDeleteAsk albumEnqueue albumOpen albumPlay albumPlaylist albumProgress 
missingDiscs profileHead removeAsk role.Cellist role.Conductor role.Ensemble role.Orchestra role.Other 
role.Pianist role.Singer role.Violinist medium.bluray medium.cassette medium.cd medium.dvd medium.dvd-bluray 
medium.other medium.sacd medium.sd medium.usb medium.vinyl addMedium.bluray addMedium.cassette addMedium.cd 
addMedium.dvd addMedium.dvd-bluray addMedium.sacd addMedium.vinyl theme.dark theme.light theme.system 
playerRepeat.all playerRepeat.off playerRepeat.one aboutBuild aboutVersion aboutWeb exportEmpty 
toastExportFail toastExported updAvailable updChecking updFail updLatest updNone aboutSection amSearchPh 
audioLocation audioLocationChoose audioLocationHint backupNote backupRestore backupRestoreYes backupsHead 
cardSize checkUpdate codeLabel coverCropAria dataSection displaySection driveCancel driveCopy driveDevice 
driveFormat driveHint driveOpen driveProgress driveRead driveRefresh emailLabel emailPh exportCsv exportJson 
exportNote fsBack fsDiscard fsDiscardHint fsDiscardYes fsHead fsMerge fsMergeHint fsSignOut importBtn 
importMerge importMultiple importReplace langLabel langSection lookupDisc lookupGo lookupHead lookupNote 
lookupPh openReleases otherEmail pfChoose pfCropAria pfCropHint pfHandle pfHandleHint pfHandlePh pfHead 
pfNick pfNickPh pfPhoto pfZoom plSaveQueue playerNext playerPrev playerRegion playerSeek playerShuffle 
playerVolume playlistClear recoveryHead recoveryHint recoveryNew recoveryNewAsk recoveryNewYes retryOpen 
scanCamera scanPhoto scanStop signInHead signInIntro sizeLarger sizeSmaller storagePending theme acctLoading 
acctName acctNoteDesktop acctSection acctStorageCloud acctStorageDesktop acctStorageLocal acctUser 
favoriteTally.one favoriteTally.other pfEdit pfIdLine playlist signInBtn signInPitch signOut signedOutExpired 
syncNow syncOffline syncWaiting syncedAt toastSignedOut audioAdd audioAddFolder audioFolderHint audioHead 
audioMissing audioNone audioPlay audioPlayAll audioRemove audioTrackAria audioTrackNone plAddTrack 
plNewWithTrack plRemovedFrom toastAudioFail audioFromMedium audioPlayError plNothingHere plTracks.one 
plTracks.other playerMute playerPause playerPlay playerUnmute playlistCount.one playlistCount.other 
playlistRemove qHideTracks qShowTracks audioLocationBusy audioLocationDone audioLocationDraft 
audioLocationFailed audioLocationUnavailable backupDaily.one backupDaily.other backupPrevious.one 
backupPrevious.other recoveryFailed backupAsk.one backupAsk.other backupFail backupRestored importAdded.one 
importAdded.other importAsk.one importAsk.other importBad importReplaced.one importReplaced.other cameraFail 
cameraHint coverFound coverFoundExact coverNone coverSearching discImportBusy importPreview lookupBusy 
lookupEmptyQ lookupFail lookupFilled lookupInUse lookupLoading lookupMany lookupNone lookupNothing lookupOne 
lookupSearching lookupUse scanFound scanNone scanReading codeSent errAuth errBadCode errCodeFormat errEmail 
errRate errSendFail resendCode resendIn sendCode sending signingIn toastCodeResent toastSignedIn cover 
coverAdded coverHint coverHintAdded errPhoto setCover setCoverHint driveAccess driveBusy driveCancelled 
driveCancelling driveChanged driveComplete driveCopying driveData driveDiscFeature driveEmpty driveEncoder 
driveHasAudio driveLayout driveMismatch driveMissing driveNoDrives driveReadError driveReading driveReady 
driveSpace driveTrack driveWrite errHandle errHandleTaken errNick errOffline pfHandleRule pfHandleSchema 
pfHandleUnavailable pfRemove pfSave toastProfileSaved fsAnd fsCds.one fsCds.other fsConfirm fsFavs.one 
fsFavs.other fsText toastDiscarded toastMerged importAll plAddMusicTo plAddTo plAdded plAlready plEmpty 
plMoveDown plMoveUp plNewWithDisc plNotHere plPlay plRemoveTrack plTrackGone plAddedTracks.one 
plAddedTracks.other signedInAs syncing `.split(/\s+/).filter(Boolean);
