import * as Toast from "@radix-ui/react-toast";
import { X } from "lucide-react";
import { closeNotification, useNotifications } from "./notifications";

export function Notifications() {
  const list = useNotifications();
  return (
    // Removal is timed by the list itself, not by the toast primitive.
    <Toast.Provider duration={Infinity} label="Notifications">
      {list.map((n) => (
        <Toast.Root
          key={n.id}
          className={`toast ${n.variant}`}
          open
          type={n.variant === "destructive" ? "foreground" : "background"}
          onOpenChange={(open) => !open && closeNotification(n.id)}
        >
          <div className="toast-text">
            <Toast.Title className="toast-title">{n.title}</Toast.Title>
            {n.description && <Toast.Description className="toast-description">{n.description}</Toast.Description>}
          </div>
          <Toast.Close className="toast-close" aria-label="Close notification" title="Close notification">
            <X size={16} aria-hidden="true" />
          </Toast.Close>
        </Toast.Root>
      ))}
      <Toast.Viewport className="toast-viewport" label="Notifications" />
    </Toast.Provider>
  );
}
