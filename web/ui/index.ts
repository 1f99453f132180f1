// Shared components and the page's stylesheet; importing this folder brings the theme.
import "./theme.css";
export { STYLE_NONCE } from "./stylePolicy";
export { BackLink } from "./BackLink";
export { Button, type ButtonProps } from "./Button";
export { Choice, type ChoiceOption } from "./Choice";
export { Dialog, DialogClose } from "./Dialog";
export { Field } from "./Field";
export { LiteralInput } from "./LiteralInput";
export { InstallFromUrlDialog, type InstallFromUrlDialogProps } from "./InstallFromUrlDialog";
export { Spinner } from "./Spinner";
export { Tooltip } from "./Tooltip";
export { useAfter } from "./useAfter";
export { useOneAtATime, type OneAtATime } from "./useOneAtATime";
export { usePlatformKind } from "./usePlatformKind";
