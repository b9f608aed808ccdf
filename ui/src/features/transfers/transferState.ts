// What the shell holds for the Internal Transfers screen, so that a half
// filled form and its message are still there when the page is shown again.
import { useState } from "react";
import { useSingleFlight } from "../../shell/singleFlight";
import { initialTransferForm, type TransferForm } from "./transferForm";

export type TransferScreenState = {
  newTransfer: TransferForm;
  setNewTransfer: (update: (form: TransferForm) => TransferForm) => void;
  editingTransferId: number | null;
  setEditingTransferId: (id: number | null) => void;
  transferError: string;
  setTransferError: (text: string) => void;
  submitFlight: (action: () => Promise<void>) => Promise<void>;
};

// Sign-out leaves all of this as it is: only the held lists are emptied.
export function useTransferScreenState(): TransferScreenState {
  const [newTransfer, setNewTransfer] = useState<TransferForm>(initialTransferForm);
  const [editingTransferId, setEditingTransferId] = useState<number | null>(null);
  const [transferError, setTransferError] = useState("");
  const submitFlight = useSingleFlight();
  return {
    newTransfer,
    setNewTransfer,
    editingTransferId,
    setEditingTransferId,
    transferError,
    setTransferError,
    submitFlight,
  };
}
