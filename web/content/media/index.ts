// A site's media library: what the screens and the rest of the page use of it.
export { fileOfSiteMedia, IMAGE_TYPES, pictureSrc, planUpload, UPLOAD_LIMIT, type PickedFile, type UploadPlan } from "./files";
export {
  deleteMediaFile,
  mediaFolderOf,
  NOT_THIS_SITES_MEDIA,
  OPEN_SITE_FIRST,
  SIGN_IN_TO_DELETE_FILES,
  SIGN_IN_TO_UPLOAD,
  siteDomain,
  uploadImage,
} from "./media";
export { subscribeUploads, uploadsOf, useUploads, type Upload, type UploadState } from "./uploads";
export { useImagePicker } from "./useImagePicker";
